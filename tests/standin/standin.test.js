// Self-test of the stand-in: run with `node --test tests/standin/`.
// It issues its own CA in a temporary folder (the machine's trust store is left
// alone) and binds free ports, so it can run beside an end-to-end run.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import https from "node:https";
import net from "node:net";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { startStandin } from "./server.js";
import { createControlClient } from "./control-client.js";
import { ME, PAGE_ORIGIN, UPDATE } from "./data.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "standin-test-"));
let standin;
let ca;
let pubKeyFile;

const FREE = { api: 0, sources: 0, media: 0, website: 0, shortWebsite: 0, imageProxy: 0, secondWebsite: 0, update: 0, fonts: 0, control: 0 };

function request(hostName, p, { method = "GET", headers = {}, body } = {}) {
  const data = body === undefined ? undefined : Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
  const h = { ...headers };
  if (data && !Buffer.isBuffer(body)) h["Content-Type"] ??= "application/json";
  return new Promise((resolve, reject) => {
    const req = https.request({ host: "127.0.0.1", port: standin.ports[hostName], path: p, method, headers: h, ca }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => {
        const buf = Buffer.concat(chunks);
        let json;
        try { json = JSON.parse(buf.toString("utf8")); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, headers: res.headers, buf, json });
      });
    });
    req.on("error", reject);
    req.end(data);
  });
}

let ctl;
// The control client of the test suites, on the port this run bound.
const control = (method, p, body) => ctl.call(method, p, body);

const bearer = (token) => ({ Authorization: `Bearer ${token}` });

async function signIn() {
  const res = await request("api", "/app2/auth/login", { method: "POST", body: { username: ME.username, password: ME.password } });
  assert.equal(res.status, 201);
  return res.json;
}

before(async () => {
  execFileSync(path.join(here, "tls.sh"), [path.join(tmp, "certs")], {
    env: { ...process.env, VELMORA_E2E_CA_DIR: path.join(tmp, "ca"), VELMORA_E2E_NO_TRUST: "1" },
  });
  ca = fs.readFileSync(path.join(tmp, "ca", "ca.crt"));
  const key = path.join(tmp, "update.key");
  pubKeyFile = path.join(tmp, "update.pub");
  execFileSync("minisign", ["-G", "-W", "-p", pubKeyFile, "-s", key]);
  standin = await startStandin({ certDir: path.join(tmp, "certs"), updateKey: key, ports: FREE });
  ctl = createControlClient(`http://127.0.0.1:${standin.ports.control}`);
});

after(async () => {
  await standin?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test("bearer tokens are checked, and 403 only where the client tells it apart", async () => {
  await control("POST", "/reset");
  const { accessToken } = await signIn();
  const cases = [
    // host, path, headers, expected status
    ["api", "/users/me", {}, 403],
    ["api", "/users/me", bearer("forged"), 403],
    ["api", "/users/me", bearer(accessToken), 200],
    ["api", "/anime/filter?size=15&page=0&uhd=true", {}, 401],
    ["api", "/anime/filter?size=15&page=0&uhd=true", bearer(accessToken), 200],
    ["sources", "/videos/sources/1/1?translation=AniDUB&source=kodik&ip=1.1.1.1&rnd=7", {}, 401],
    ["sources", "/videos/sources/1/1?translation=AniDUB&source=kodik&ip=1.1.1.1&rnd=7", bearer(accessToken), 200],
    ["api", "/i", {}, 200],
  ];
  for (const [hostName, p, headers, status] of cases) {
    const res = await request(hostName, p, { headers });
    assert.equal(res.status, status, `${hostName} ${p} ${JSON.stringify(headers)}`);
  }
  const me = await request("api", "/users/me", { headers: bearer(accessToken) });
  assert.deepEqual({ id: me.json.id, username: me.json.username, level: me.json.level }, { id: ME.id, username: ME.username, level: ME.level });
});

test("sign-in calls and token renewal", async () => {
  await control("POST", "/reset");
  const wrong = await request("api", "/app2/auth/login", { method: "POST", body: { username: ME.username, password: "nope" } });
  assert.equal(wrong.status, 401);
  const pair = await signIn();
  const rotated = await request("api", "/users/auth/refresh", { method: "POST", body: { refreshToken: pair.refreshToken } });
  assert.equal(rotated.status, 200);
  assert.ok(rotated.json.accessToken && rotated.json.refreshToken);
  const renewed = await request("api", "/users/auth/access", { method: "POST", body: { refreshToken: rotated.json.refreshToken } });
  assert.equal(renewed.status, 200);
  assert.equal(Object.keys(renewed.json).join(), "accessToken");
  assert.equal((await request("api", "/users/me", { headers: bearer(renewed.json.accessToken) })).status, 200);
  const refused = await request("api", "/users/auth/access", { method: "POST", body: { refreshToken: "unknown" } });
  assert.equal(refused.status, 401);
  const code = await request("api", "/app2/auth/email/login", { method: "POST", body: { code: ME.emailCode } });
  assert.equal(code.status, 201);
  // The password change takes effect for the next sign-in.
  await request("api", "/app2/users/update/password", { method: "POST", headers: bearer(pair.accessToken), body: { password: "another-pass" } });
  assert.equal((await request("api", "/app2/auth/login", { method: "POST", body: { username: ME.username, password: "another-pass" } })).status, 201);
});

test("CORS preflights and answers name the page's origin", async () => {
  for (const hostName of ["api", "sources", "media", "imageProxy", "fonts"]) {
    const pre = await request(hostName, "/users/me", {
      method: "OPTIONS",
      headers: { Origin: PAGE_ORIGIN, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization,content-type" },
    });
    assert.equal(pre.status, 204, hostName);
    assert.equal(pre.headers["access-control-allow-origin"], PAGE_ORIGIN, hostName);
    const allowed = pre.headers["access-control-allow-headers"].toLowerCase();
    assert.ok(allowed.includes("authorization") && allowed.includes("content-type"), hostName);
  }
  const get = await request("api", "/i", { headers: { Origin: PAGE_ORIGIN } });
  assert.equal(get.headers["access-control-allow-origin"], PAGE_ORIGIN);
});

test("requests are recorded with query, headers and body, and filtered", async () => {
  await control("POST", "/reset");
  const { accessToken } = await signIn();
  const save = { anime_id: 1, number: 2, translation: "AniLibria", time: 4, duration: 6 };
  assert.equal((await request("api", "/episodes/saves/save", { method: "POST", headers: bearer(accessToken), body: save })).status, 200);
  const [entry] = (await control("GET", "/log?host=api&method=POST&path=episodes/saves/save")).json;
  assert.deepEqual(entry.json, save);
  assert.equal(entry.headers.authorization, `Bearer ${accessToken}`);
  const saves = await request("api", "/episodes/saves/anime/1?size=1", { headers: bearer(accessToken) });
  assert.deepEqual([saves.json.length, saves.json[0].episode.number, saves.json[0].time], [1, 2, 4]);

  await request("api", "/anime/search?keyword=" + encodeURIComponent("битва & co") + "&limit=10&page=0", { headers: bearer(accessToken) });
  const [search] = (await control("GET", "/log?path=/anime/search")).json;
  assert.equal(search.query.keyword, "битва & co");

  const boundary = "----standin";
  const pngBytes = fs.readFileSync(path.join(here, "media", "hls", "index.m3u8")); // any bytes will do
  const form = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="upload"; filename="a.png"\r\nContent-Type: image/png\r\n\r\n`),
    pngBytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  const up = await request("api", "/media/a/upload/avatar", {
    method: "POST", body: form, headers: { ...bearer(accessToken), "Content-Type": `multipart/form-data; boundary=${boundary}` },
  });
  assert.equal(up.status, 200);
  const [upload] = (await control("GET", "/log?path=/media/a/upload/")).json;
  assert.deepEqual(upload.parts.map((p) => [p.name, p.filename, p.contentType, p.size]), [["upload", "a.png", "image/png", pngBytes.length]]);
  const avatar = await request("media", `/media/user/${ME.username}/60`);
  assert.deepEqual(avatar.buf, pngBytes);

  assert.equal((await control("DELETE", "/log")).status, 200);
  assert.deepEqual((await control("GET", "/log")).json, []);
});

test("scenarios switch answers and reset restores them", async () => {
  await control("POST", "/reset");
  const { accessToken } = await signIn();
  const lookup = (source) => request("sources", `/videos/sources/2/1?translation=AniDUB&source=${source}&ip=1.1.1.1&rnd=1`, { headers: bearer(accessToken) });
  const cases = [
    [{ usersMeStatus: 403 }, () => request("api", "/users/me", { headers: bearer(accessToken) }), (r) => r.status === 403],
    [{ country: "RU" }, () => request("api", "/i"), (r) => r.json.country === "RU" && r.json.city === "Москва"],
    [{ failLookups: ["kodik"] }, () => lookup("kodik"), (r) => r.status === 500],
    [{ failLookups: ["kodik"] }, () => lookup("anilibria"), (r) => r.status === 200 && r.json.length === 2],
    [{ wrongPassword: true }, () => request("api", "/app2/auth/login", { method: "POST", body: { username: ME.username, password: ME.password } }), (r) => r.status === 401],
    [{ rules: [{ host: "api", path: "anime/filter", query: { uhd: "true" }, status: 502, times: 1 }] },
      () => request("api", "/anime/filter?size=15&page=0&uhd=true", { headers: bearer(accessToken) }), (r) => r.status === 502],
  ];
  for (const [scenario, send, ok] of cases) {
    await control("DELETE", "/scenario");
    assert.equal((await control("POST", "/scenario", scenario)).status, 200);
    assert.ok(ok(await send()), JSON.stringify(scenario));
  }
  // The rule above was for one request only.
  assert.equal((await request("api", "/anime/filter?size=15&page=0&uhd=true", { headers: bearer(accessToken) })).status, 200);
  assert.equal((await control("POST", "/scenario", { nonsense: 1 })).status, 400);
  await control("POST", "/reset");
  assert.equal((await control("GET", "/scenario")).json.usersMeStatus, null);
});

test("a hanging rule records the request and never answers it, while other requests are answered", async () => {
  await control("POST", "/reset");
  await control("POST", "/scenario", { rules: [{ host: "fonts", path: "css2", hang: true }] });
  const pending = request("fonts", "/css2?family=Open+Sans");
  pending.catch(() => {}); // cut when the stand-in closes
  const outcome = await Promise.race([
    pending.then(() => "answered"),
    new Promise((r) => setTimeout(() => r("still open"), 500)),
  ]);
  assert.equal(outcome, "still open");
  assert.equal((await request("fonts", "/files/material-symbols-rounded.woff2")).status, 200);
  assert.equal((await control("GET", "/log?host=fonts&path=css2")).json.length, 1);
  await control("POST", "/reset");
});

test("a resetting rule drops the connection unanswered, while other requests are answered", async () => {
  await control("POST", "/reset");
  await control("POST", "/scenario", { rules: [{ host: "fonts", path: "files/", reset: true }] });
  await assert.rejects(request("fonts", "/files/material-symbols-rounded.woff2"), /socket hang up|ECONNRESET/);
  assert.equal((await request("fonts", "/css2?family=Material+Symbols+Rounded")).status, 200);
  assert.equal((await control("GET", "/log?host=fonts&path=files/")).json.length, 1);
  await control("POST", "/reset");
});

test("a media file sent in pieces arrives whole, in more than one read", async () => {
  await control("POST", "/reset");
  const file = "/video/hls-aes/segment0.ts";
  const whole = (await request("media", file)).buf;
  await control("POST", "/scenario", { rules: [{ host: "media", path: "video/hls-aes/", pieceBytes: 40000, pieceDelayMs: 20 }] });
  const reads = [];
  const body = await new Promise((resolve, reject) => {
    https.get({ host: "127.0.0.1", port: standin.ports.media, path: file, ca }, (res) => {
      res.on("data", (chunk) => reads.push(chunk));
      res.on("end", () => resolve(Buffer.concat(reads)));
    }).on("error", reject);
  });
  assert.deepEqual(body, whole);
  assert.ok(reads.length >= Math.ceil(whole.length / 40000), `${reads.length} reads`);
  await control("POST", "/reset");
});

test("a request the client gives up is marked abandoned; an answered one is not", async () => {
  await control("POST", "/reset");
  await control("POST", "/scenario", { rules: [{ host: "fonts", path: "css2", hang: true }] });
  const req = https.request({ host: "127.0.0.1", port: standin.ports.fonts, path: "/css2?family=Open+Sans", ca });
  req.on("error", () => {});
  req.end();
  await ctl.wait({ host: "fonts", path: "css2", timeout: 3000 });
  req.destroy();
  assert.equal((await request("fonts", "/files/material-symbols-rounded.woff2")).status, 200);
  const abandoned = async () => (await control("GET", "/log?host=fonts")).json.map((e) => [e.path, e.abandonedAt !== undefined]);
  for (let i = 0; i < 50 && (await abandoned())[0][1] === false; i++) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(await abandoned(), [["/css2", true], ["/files/material-symbols-rounded.woff2", false]]);
  await control("POST", "/reset");
});

test("events socket records the Authorization header and messages, and refuses bad tokens", async () => {
  await control("POST", "/reset");
  const { accessToken } = await signIn();
  const url = `wss://127.0.0.1:${standin.ports.api}/events/ws/connect`;
  const open = (headers) => new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { headers, ca });
    ws.once("open", () => resolve(ws));
    ws.once("unexpected-response", (req, res) => reject(Object.assign(new Error("refused"), { status: res.statusCode })));
    ws.once("error", reject);
  });
  await assert.rejects(open(bearer("forged")), (e) => e.status === 401);
  const ws = await open(bearer(accessToken));
  const got = new Promise((resolve) => ws.once("message", (d) => resolve(d.toString())));
  const watch = { key: "send_watch_data", value: { anime_id: 1, episode: 2, translation: "AniLibria", time: 5, agent: "Desktop App", anime_title: "Фрирен" } };
  ws.send(JSON.stringify(watch));
  const [msg] = await ctl.wait({ kind: "ws-message", count: 1, timeout: 3000 });
  assert.deepEqual(msg.json, watch);
  assert.equal(await ctl.push({ hello: "мир" }), 1);
  assert.equal(await got, '{"hello":"мир"}');
  const attempts = (await control("GET", "/log?kind=ws-connect")).json;
  assert.deepEqual(attempts.map((a) => [a.accepted, a.headers.authorization]), [[false, "Bearer forged"], [true, `Bearer ${accessToken}`]]);
  const closed = new Promise((resolve) => ws.once("close", (code, reason) => resolve([code, reason.toString()])));
  assert.equal(await ctl.closeSockets({ code: 4000, reason: "bye" }), 1);
  assert.deepEqual(await closed, [4000, "bye"]);
  await control("POST", "/scenario", { socket: "refuse" });
  await assert.rejects(open(bearer(accessToken)), (e) => e.status === 503);

  // "cut": the handshake succeeds and the connection ends at once without a close frame.
  await control("POST", "/scenario", { socket: "cut" });
  const cut = await open(bearer(accessToken));
  const [code] = await new Promise((resolve) => cut.once("close", (...args) => resolve(args)));
  assert.equal(code, 1006);
  const cuts = (await control("GET", "/log?kind=ws-close")).json.filter((e) => e.cut);
  assert.equal(cuts.length, 1);
  assert.equal(await ctl.push("nobody"), 0);
});

test("the Discord peer answers the handshake and records frames byte for byte", async () => {
  await control("POST", "/reset");
  const socketPath = path.join(tmp, "discord-ipc-0");
  assert.equal(await ctl.startDiscord({ path: socketPath }), socketPath);
  const frame = (op, body) => {
    const json = Buffer.from(JSON.stringify(body));
    const h = Buffer.alloc(8);
    h.writeUInt32LE(op, 0);
    h.writeUInt32LE(json.length, 4);
    return Buffer.concat([h, json]);
  };
  const sock = net.connect(socketPath);
  const reply = new Promise((resolve) => {
    let buf = Buffer.alloc(0);
    sock.on("data", (c) => {
      buf = Buffer.concat([buf, c]);
      if (buf.length >= 8 && buf.length >= 8 + buf.readUInt32LE(4)) resolve(JSON.parse(buf.subarray(8, 8 + buf.readUInt32LE(4))));
    });
  });
  const hello = frame(0, { client_id: "1290000000000000000", v: 1 });
  sock.write(hello);
  assert.equal((await reply).evt, "READY");
  const activity = frame(1, { args: { activity: { assets: { large_image: "logo", large_text: "Velmora" }, details: "Смотрит аниме", state: "1 серия" }, pid: 42 }, cmd: "SET_ACTIVITY", nonce: "0f0e0d0c-0b0a-4908-8706-050403020100" });
  sock.write(activity);
  const frames = await ctl.wait({ kind: "discord", count: 2, timeout: 3000 });
  assert.deepEqual(frames.map((f) => [f.opcode, f.length, f.hex]), [
    [0, hello.length - 8, hello.toString("hex")],
    [1, activity.length - 8, activity.toString("hex")],
  ]);
  assert.equal(frames[1].json.args.activity.details, "Смотрит аниме");
  sock.destroy();
  await ctl.stopDiscord();
  assert.equal(fs.existsSync(socketPath), false);
});

test("the update manifest's signature verifies the package, and the bad one does not", async () => {
  await control("POST", "/reset");
  for (const [signature, verifies] of [["good", true], ["bad", false]]) {
    await control("POST", "/scenario", { updateVersion: "0.5.4", updateSignature: signature });
    const manifest = await request("update", UPDATE.manifestPath, { headers: { Accept: "application/json" } });
    assert.equal(manifest.json.version, "0.5.4");
    const entry = manifest.json.platforms[UPDATE.platform];
    const url = new URL(entry.url);
    const pkg = await request("update", url.pathname);
    assert.equal(pkg.status, 200);
    assert.equal(Number(pkg.headers["content-length"]), pkg.buf.length);
    const file = path.join(tmp, `pkg-${signature}.tar.gz`);
    fs.writeFileSync(file, pkg.buf);
    fs.writeFileSync(`${file}.minisig`, Buffer.from(entry.signature, "base64"));
    let ok = true;
    try { execFileSync("minisign", ["-V", "-p", pubKeyFile, "-m", file], { stdio: "pipe" }); } catch { ok = false; }
    assert.equal(ok, verifies, signature);
    assert.match(execFileSync("tar", ["-tzf", file]).toString(), /\.AppImage\n/);
  }
  await control("POST", "/scenario", { updateStatus: 204 });
  assert.equal((await request("update", UPDATE.manifestPath)).status, 204);
});

test("pictures, the test stream and the fonts resolve on the stand-in's own hosts", async () => {
  const cases = [
    // host, path, content type, status
    ["media", "/media/user/sakura/60", "image/png", 200],
    ["media", "/media/userbanner/sakura", "image/png", 200],
    ["media", "/media/posters/1.png", "image/png", 200],
    ["media", "/media/posters/999.png", null, 404],
    ["imageProxy", "/127.0.0.1:47803/media/posters/1.png", "image/png", 200],
    ["media", "/video/hls/index.m3u8", "application/vnd.apple.mpegurl", 200],
    ["media", "/video/clip.mp4", "video/mp4", 200],
    ["media", "/video/hls-aes/enc.key", "application/octet-stream", 200],
    ["media", "/video/hls-audio/audio0.ts", "video/mp2t", 200],
    ["media", "/video/make-media.sh", null, 404],
    ["media", "/video/../data.js", null, 404],
    ["website", "/auth/goapp", "text/html; charset=utf-8", 200],
    ["shortWebsite", "/anime/1", "text/html; charset=utf-8", 200],
  ];
  for (const [hostName, p, type, status] of cases) {
    const res = await request(hostName, p);
    assert.equal(res.status, status, `${hostName} ${p}`);
    if (type) assert.equal(res.headers["content-type"], type, `${hostName} ${p}`);
  }
  // The proxy hands over the poster itself, so a tint computed through it is the poster's.
  assert.deepEqual((await request("imageProxy", "/127.0.0.1:47803/media/posters/2.png")).buf,
    (await request("media", "/media/posters/2.png")).buf);

  // Every playlist of a stream folder names files that are served (the master's variants included).
  for (const [folder, playlists] of [["hls", ["index.m3u8"]], ["hls-aes", ["index.m3u8"]],
    ["hls-audio", ["index.m3u8", "video.m3u8", "audio.m3u8"]]]) {
    for (const name of playlists) {
      const playlist = (await request("media", `/video/${folder}/${name}`)).buf.toString();
      const named = [...playlist.matchAll(/^([\w.-]+)$|URI="([\w.-]+)"/gm)].map((m) => m[1] ?? m[2]);
      assert.ok(named.length >= 2, `${folder}/${name}`);
      for (const file of named) assert.equal((await request("media", `/video/${folder}/${file}`)).status, 200, file);
    }
  }
  const whole = (await request("media", "/video/clip.mp4")).buf;
  const part = await request("media", "/video/clip.mp4", { headers: { Range: "bytes=100-199" } });
  assert.deepEqual([part.status, part.headers["content-range"]], [206, `bytes 100-199/${whole.length}`]);
  assert.deepEqual(part.buf, whole.subarray(100, 200));

  for (const family of ["Material+Symbols+Rounded", "Open+Sans:ital,wght@0,300..800;1,300..800&display=swap"]) {
    const css = (await request("fonts", `/css2?family=${family}`)).buf.toString();
    const urls = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1].replace(/["']/g, ""));
    assert.ok(urls.length > 0, family);
    for (const u of new Set(urls.filter((x) => x.endsWith(".woff2")))) {
      assert.ok(u.startsWith("/files/"), u);
      const font = await request("fonts", u);
      assert.deepEqual([font.status, font.headers["content-type"], font.headers["access-control-allow-origin"]], [200, "font/woff2", PAGE_ORIGIN], u);
    }
  }
});

test("the test CA vouches for the loopback stand-in only, and only for months", () => {
  const caDir = path.join(tmp, "ca");
  const certs = path.join(tmp, "certs");
  const verify = (cert) => {
    try {
      execFileSync("openssl", ["verify", "-CAfile", path.join(caDir, "ca.crt"), cert], { stdio: "pipe" });
      return true;
    } catch {
      return false;
    }
  };
  assert.equal(verify(path.join(certs, "server.crt")), true);

  // A certificate the CA's key signs for any other name is refused by its constraints.
  const other = path.join(tmp, "other");
  fs.mkdirSync(other, { recursive: true });
  fs.writeFileSync(path.join(other, "ext"), "subjectAltName = DNS:example.com, IP:10.0.0.1\n");
  execFileSync("openssl", ["req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=example.com",
    "-keyout", path.join(other, "k"), "-out", path.join(other, "csr")], { stdio: "pipe" });
  execFileSync("openssl", ["x509", "-req", "-in", path.join(other, "csr"), "-CA", path.join(caDir, "ca.crt"),
    "-CAkey", path.join(caDir, "ca.key"), "-CAcreateserial", "-days", "5", "-extfile", path.join(other, "ext"),
    "-out", path.join(other, "crt")], { stdio: "pipe" });
  assert.equal(verify(path.join(other, "crt")), false);

  const notAfter = execFileSync("openssl", ["x509", "-in", path.join(caDir, "ca.crt"), "-noout", "-enddate"])
    .toString().trim().replace("notAfter=", "");
  const days = (Date.parse(notAfter) - Date.now()) / 86400000;
  assert.ok(days > 60 && days < 366, `the CA lives ${Math.round(days)} days`);
});

test("a CA made before the constraints is made anew, a current one is kept", () => {
  const caDir = path.join(tmp, "old-ca");
  fs.mkdirSync(caDir, { recursive: true });
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
    "-subj", "/CN=old", "-keyout", path.join(caDir, "ca.key"), "-out", path.join(caDir, "ca.crt"),
    "-addext", "basicConstraints=critical,CA:TRUE"], { stdio: "pipe" });
  const run = () => execFileSync(path.join(here, "tls.sh"), [path.join(tmp, "old-certs")], {
    env: { ...process.env, VELMORA_E2E_CA_DIR: caDir, VELMORA_E2E_NO_TRUST: "1" },
  });
  const subject = () => execFileSync("openssl", ["x509", "-in", path.join(caDir, "ca.crt"), "-noout", "-subject"]).toString();
  run();
  assert.match(subject(), /Velmora e2e test CA/);
  const first = fs.readFileSync(path.join(caDir, "ca.crt"));
  run();
  assert.deepEqual(fs.readFileSync(path.join(caDir, "ca.crt")), first);
});
