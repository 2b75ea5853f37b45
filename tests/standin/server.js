#!/usr/bin/env node
// The loopback stand-in for the service's hosts, the update server and the
// Discord peer, for the end-to-end tests.
//
//   node tests/standin/server.js --cert-dir <dir> [--update-key <minisign secret key>]
//        [--update-package <file>] [--discord-path <socket>]
//
// Prints "standin ready" once every listener is up; SIGTERM stops it.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { PORTS } from "./data.js";
import { Recorder } from "./lib/recorder.js";
import { State } from "./lib/state.js";
import { createHost } from "./lib/http.js";
import { apiHandler } from "./lib/api.js";
import { sourcesHandler } from "./lib/sources.js";
import { mediaHandler, imageProxyHandler, websiteHandler, fontsHandler } from "./lib/sites.js";
import { UpdateServer } from "./lib/update.js";
import { EventsSocket } from "./lib/events.js";
import { createControl } from "./lib/control.js";
import { startDiscordPeer } from "./discord-peer.js";

// Options: certDir (server.key and server.crt, from tls.sh), updateKey,
// updateKeyPassword, updatePackage, discordPath (start the Discord peer there),
// ports (override any of PORTS; 0 picks a free one, e.g. for the self-test, and
// `ports` of the result holds the ones bound). The client's e2e build expects PORTS.
export async function startStandin(options = {}) {
  if (!options.certDir) throw new Error("startStandin: certDir is required");
  const ports = { ...PORTS, ...options.ports };
  const tls = {
    key: fs.readFileSync(path.join(options.certDir, "server.key")),
    cert: fs.readFileSync(path.join(options.certDir, "server.crt")),
  };
  const recorder = new Recorder();
  const state = new State();
  const update = new UpdateServer({
    secretKey: options.updateKey,
    password: options.updateKeyPassword,
    packageFile: options.updatePackage,
  });

  const host = (name, handler) => createHost({ name, port: ports[name], tls, recorder, state, handler });
  const hosts = [
    host("api", apiHandler(state)),
    host("sources", sourcesHandler(state)),
    host("media", mediaHandler(state)),
    host("website", websiteHandler("Velmora")),
    host("shortWebsite", websiteHandler("Velmora (короткий адрес)")),
    host("imageProxy", imageProxyHandler(state)),
    host("secondWebsite", websiteHandler("Velmora TV")),
    host("update", update.handler(state)),
    host("fonts", fontsHandler()),
  ];
  const events = new EventsSocket({ server: hosts[0].server, state, recorder });

  let discord = null;
  const standin = {
    ports, state, recorder, events, update,
    get discord() { return discord; },
    async startDiscord({ path: socketPath, reply } = {}) {
      await standin.stopDiscord();
      discord = startDiscordPeer({ path: socketPath, reply, onFrame: (f) => recorder.add(f) });
      await discord.ready;
      return discord.path;
    },
    async stopDiscord() {
      if (discord) await discord.close();
      discord = null;
    },
    async close() {
      await standin.stopDiscord();
      events.close();
      await Promise.all([...hosts.map((h) => h.server), control.server].map((s) => new Promise((resolve) => {
        s.close(() => resolve());
        s.closeAllConnections?.();
      })));
      update.close();
    },
  };
  const control = createControl({ port: ports.control, standin });

  try {
    // Port 0 picks a free port; the ports actually bound are reported back.
    const bound = await Promise.all(hosts.map((h) => h.listen()));
    hosts.forEach((h, i) => { ports[h.name] = bound[i]; });
    ports.control = await control.listen();
    if (options.discordPath) await standin.startDiscord({ path: options.discordPath });
  } catch (err) {
    await standin.close().catch(() => {});
    throw err;
  }
  return standin;
}

function parseArgs(argv) {
  const out = {};
  const names = { "--cert-dir": "certDir", "--update-key": "updateKey", "--update-package": "updatePackage", "--discord-path": "discordPath" };
  for (let i = 0; i < argv.length; i++) {
    const key = names[argv[i]];
    if (!key || argv[i + 1] == null) throw new Error(`unknown or incomplete option ${argv[i]}`);
    out[key] = argv[++i];
  }
  return out;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  let standin;
  try {
    const opts = parseArgs(process.argv.slice(2));
    opts.updateKey ??= process.env.VELMORA_UPDATE_KEY;
    opts.updateKeyPassword = process.env.VELMORA_UPDATE_KEY_PASSWORD;
    standin = await startStandin(opts);
  } catch (err) {
    console.error(`standin: ${err.message}`);
    process.exit(1);
  }
  console.log("standin ready");
  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await standin.close();
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
