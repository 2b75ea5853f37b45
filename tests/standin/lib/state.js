// What the stand-in remembers between requests: issued tokens, the account's
// mutable data (friends, saves, password, uploads) and the current scenario.
import crypto from "node:crypto";
import { CURRENT_VERSION, ME, USERS, FRIENDS, REQUESTS_RECEIVED, REQUESTS_SENT, SAVES } from "../data.js";

export const DEFAULT_SCENARIO = Object.freeze({
  usersMeStatus: null,        // e.g. 403: `users/me` answers that status whatever the token
  socket: "accept",           // "refuse": the events socket refuses every handshake; "cut": accepts it and cuts the connection at once
  country: "DE",              // country code "/i" reports
  internetInfoStatus: null,   // e.g. 500: "/i" fails
  failLookups: [],            // any of "velmora", "anilibria", "kodik": that source lookup answers 500
  wrongPassword: false,       // every sign-in (password or mailed code) is refused
  updateVersion: CURRENT_VERSION, // version the manifest offers (the client's own: no update)
  updateSignature: "good",    // "bad": a well-formed signature of other bytes
  updateStatus: null,         // e.g. 204 or 500 for the manifest
  updateOmitPlatform: false,  // manifest without the "linux-x86_64" entry
  updateChunked: false,       // package sent without Content-Length
  updateDelayMs: 0,           // pause before the package body, to watch the download screen
  updateTrickle: null,        // "manifest" or "package": that answer comes a byte a second, never falling silent
  rules: [],                  // generic overrides, see README
});

const token = () => crypto.randomBytes(24).toString("base64url");

function freshData() {
  return {
    password: ME.password,
    friends: new Set(FRIENDS),
    received: REQUESTS_RECEIVED.map((r) => ({ ...r })),
    sent: new Set(REQUESTS_SENT),
    // Newest first.
    saves: SAVES.map((s) => ({ ...s, saved_at: Date.now() })),
    uploads: {}, // "avatar" / "banner" → { contentType, data }
  };
}

export class State {
  constructor() {
    this.access = new Map();  // token → username
    this.refresh = new Map(); // token → username
    this.reset();
  }

  reset() {
    this.scenario = structuredClone(DEFAULT_SCENARIO);
    this.data = freshData();
    this.access.clear();
    this.refresh.clear();
  }

  defaults() {
    return structuredClone(DEFAULT_SCENARIO);
  }

  setScenario(patch) {
    for (const [k, v] of Object.entries(patch ?? {})) {
      if (!(k in DEFAULT_SCENARIO)) throw new Error(`unknown scenario key "${k}"`);
      const d = DEFAULT_SCENARIO[k];
      if (Array.isArray(d) ? !Array.isArray(v) : d !== null && v !== null && typeof v !== typeof d) {
        throw new Error(`scenario key "${k}" expects ${Array.isArray(d) ? "a list" : typeof d}`);
      }
      this.scenario[k] = v;
    }
    return this.scenario;
  }

  issueTokens(username = ME.username) {
    const pair = { accessToken: token(), refreshToken: token() };
    this.access.set(pair.accessToken, username);
    this.refresh.set(pair.refreshToken, username);
    return pair;
  }

  issueAccess(username) {
    const accessToken = token();
    this.access.set(accessToken, username);
    return accessToken;
  }

  // The user a request's bearer token belongs to, or null.
  userOf(headers) {
    const m = /^Bearer (.+)$/.exec(headers.authorization ?? "");
    const name = m ? this.access.get(m[1]) : undefined;
    return name ? USERS.find((u) => u.username === name) ?? null : null;
  }

  // The first scenario rule that matches, counting down its `times`.
  takeRule(host, method, path, query) {
    const p = path.replace(/^\//, "");
    for (const rule of this.scenario.rules) {
      if (rule.host != null && rule.host !== host) continue;
      if (rule.method != null && rule.method.toUpperCase() !== method) continue;
      if (rule.path != null && !p.startsWith(String(rule.path).replace(/^\//, ""))) continue;
      if (rule.query && !Object.entries(rule.query).every(([k, v]) => query[k] === String(v))) continue;
      if (rule.times != null) {
        if (rule.times <= 0) continue;
        rule.times -= 1;
      }
      return rule;
    }
    return null;
  }
}
