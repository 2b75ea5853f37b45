#!/usr/bin/env node
// Stand-in for the Discord desktop application's local RPC socket. It answers
// the handshake and records every frame the client writes.
//
//   node tests/standin/discord-peer.js [--path <socket>] [--log <frames.jsonl>] [--reply ready|error|silent]
//
// As a module: `startDiscordPeer({ path, reply, onFrame })` → { path, frames, close() }.
import net from "node:net";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export function defaultSocketPath() {
  const base = process.env.XDG_RUNTIME_DIR || process.env.TMPDIR || process.env.TMP || process.env.TEMP || "";
  return path.join(base, "discord-ipc-0");
}

function frame(opcode, body) {
  const json = Buffer.from(JSON.stringify(body), "utf8");
  const header = Buffer.alloc(8);
  header.writeUInt32LE(opcode, 0);
  header.writeUInt32LE(json.length, 4);
  return Buffer.concat([header, json]);
}

// `reply`: "ready" answers the handshake like Discord, "error" with an error
// object (the client must still count that as connected), "silent" not at all.
export function startDiscordPeer({ path: socketPath = defaultSocketPath(), reply = "ready", onFrame } = {}) {
  const frames = [];
  const sockets = new Set();
  try { fs.unlinkSync(socketPath); } catch { /* nothing there */ }

  const server = net.createServer((sock) => {
    sockets.add(sock);
    const connection = sockets.size;
    let buf = Buffer.alloc(0);
    sock.on("data", (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      while (buf.length >= 8) {
        const opcode = buf.readUInt32LE(0);
        const length = buf.readUInt32LE(4);
        if (buf.length < 8 + length) break;
        const raw = buf.subarray(0, 8 + length);
        const bodyText = raw.subarray(8).toString("utf8");
        buf = buf.subarray(8 + length);
        let json = null;
        try { json = JSON.parse(bodyText); } catch { /* recorded as text */ }
        const record = { kind: "discord", connection, opcode, length, body: bodyText, json, hex: raw.toString("hex") };
        frames.push(record);
        onFrame?.(record);
        if (opcode === 0 && reply === "ready") {
          sock.write(frame(1, {
            cmd: "DISPATCH", evt: "READY", nonce: null,
            data: { v: 1, config: { cdn_host: "cdn.discordapp.com", api_endpoint: "//discord.com/api", environment: "production" },
              user: { id: "100000000000000001", username: "velmora_tester", discriminator: "0", avatar: null } },
          }));
        } else if (opcode === 0 && reply === "error") {
          sock.write(frame(1, { cmd: "DISPATCH", evt: "ERROR", nonce: null, data: { code: 4000, message: "Invalid Client ID" } }));
        } else if (opcode === 1 && json?.nonce) {
          sock.write(frame(1, { cmd: json.cmd, evt: null, nonce: json.nonce, data: json.args?.activity ?? null }));
        }
      }
    });
    sock.on("close", () => sockets.delete(sock));
    sock.on("error", () => {});
  });

  const ready = new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(socketPath, () => resolve());
  });

  return {
    path: socketPath,
    frames,
    ready,
    // Like Discord quitting: the client's next write fails.
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => {
        try { fs.unlinkSync(socketPath); } catch { /* already gone */ }
        resolve();
      }));
    },
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const args = process.argv.slice(2);
  const opt = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
  const log = opt("--log");
  const peer = startDiscordPeer({
    path: opt("--path") ?? defaultSocketPath(),
    reply: opt("--reply") ?? "ready",
    onFrame: (f) => {
      const line = JSON.stringify(f) + "\n";
      if (log) fs.appendFileSync(log, line);
      else process.stdout.write(line);
    },
  });
  peer.ready.then(() => console.error(`discord peer listening on ${peer.path}`));
  const stop = () => peer.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
