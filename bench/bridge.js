#!/usr/bin/env node
// Two measurements of the real executable:
//  1. the bridge round trip page → host → page of write_json followed by
//     read_json, timed inside the web view with performance.now();
//  2. cold start to first paint with no Discord running against start-up
//     with a stand-in Discord peer answering on the runtime folder's socket.
//
//   node bench/bridge.js [--calls N] [--runs N]
import { launchApp } from "../tests/e2e/harness.js";
import { startDiscordPeer } from "../tests/standin/discord-peer.js";
import path from "node:path";
import {
  EXE, argValue, buildBench, copyDist, ensureDisplayAndBus, fmt, freshFolders, launch, median, ms, percentile,
  sleep, startPageServer, stop,
} from "./common.js";

ensureDisplayAndBus();

const calls = Number(argValue("--calls", "1000"));
const runs = Number(argValue("--runs", "10"));
buildBench();

// ---------------------------------------------------------------------------
// Bridge round trips. The loop runs in the page, so WebDriver's own latency
// is not part of any sample.
const PAGE_LOOP = `
const [text, n, warmup, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
const call = async (cmd, args) => {
  const reply = await ipc.postMessage({ cmd, args });
  // The UI's bridge client decodes every string reply; so does the benchmark.
  return typeof reply === "string" ? JSON.parse(reply) : reply;
};
(async () => {
  const once = async () => {
    await call("write_json", { filename: "bench.json", data: text });
    return call("read_json", { filename: "bench.json" });
  };
  if ((await once()) !== text) throw new Error("read_json did not return what write_json stored");
  for (let i = 0; i < warmup; i++) await once();
  const samples = [], writes = [], reads = [], bare = [], carry = [];
  const start = performance.now();
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await call("write_json", { filename: "bench.json", data: text });
    const t1 = performance.now();
    await call("read_json", { filename: "bench.json" });
    const t2 = performance.now();
    samples.push(t2 - t);
    writes.push(t1 - t);
    reads.push(t2 - t1);
  }
  const total = performance.now() - start;
  // The bridge's own cost, for telling it apart from the file work.
  const bareStart = performance.now();
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await call("plugin:app|version", {});
    bare.push(performance.now() - t);
  }
  const bareTotal = performance.now() - bareStart;
  // The same call carrying the text as an ignored argument: the cost of
  // moving it page → host without any file work.
  const carryStart = performance.now();
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await call("plugin:app|version", { unused: text });
    carry.push(performance.now() - t);
  }
  done({ samples, writes, reads, bare, carry, total, bareTotal, carryTotal: performance.now() - carryStart });
})().catch((e) => done({ error: String(e && e.message ? e.message : e) }));
`;

// A JSON document of roughly `bytes` bytes, with Cyrillic like the client's own files.
function jsonText(bytes) {
  const items = [];
  let size = 2;
  for (let i = 0; size < bytes; i++) {
    const item = JSON.stringify({ id: i, title: `Провожающая в последний путь ${i}`, episode: i % 28, time: i * 1.5 });
    items.push(item);
    size += Buffer.byteLength(item) + 1;
  }
  return `[${items.join(",")}]`;
}

const bridge = [];
const app = await launchApp({ binary: EXE });
try {
  await app.session.cmd("POST", "/timeouts", { script: 600000 });
  for (const [label, bytes] of [["1 KB", 1024], ["100 KB", 100 * 1024]]) {
    const text = jsonText(bytes);
    const r = await app.session.executeAsync(PAGE_LOOP, text, calls, 50);
    if (r.error) throw new Error(`${label}: ${r.error}`);
    bridge.push({ label, bytes: Buffer.byteLength(text), ...r });
  }
} finally {
  await app.quit();
}

// ---------------------------------------------------------------------------
// Start-up with and without a Discord peer, on the ping build, launched directly.
const server = await startPageServer(copyDist());
const startup = { without: [], with: [] };
let handshakes = 0;

async function startOnce(withDiscord) {
  const folders = freshFolders();
  const peer = withDiscord
    ? startDiscordPeer({ path: path.join(folders.dirs.XDG_RUNTIME_DIR, "discord-ipc-0") })
    : null;
  if (peer) await peer.ready;
  const ping = server.nextPing(30000);
  const run = launch("velmora", { folders });
  try {
    const at = await ping;
    if (peer) {
      // Counted only when the client really spoke to the peer during start-up.
      await sleep(200);
      if (peer.frames.some((f) => f.opcode === 0)) handshakes++;
    }
    return ms(at - run.t0);
  } catch (e) {
    throw new Error(`${e.message}\n${run.stderr().slice(-2000)}`);
  } finally {
    await stop(run);
    await peer?.close();
  }
}

try {
  await startOnce(false);
  await startOnce(true);
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? [true, false] : [false, true];
    for (const withDiscord of order) {
      startup[withDiscord ? "with" : "without"].push(await startOnce(withDiscord));
      await sleep(300);
    }
    process.stderr.write(`start-up run ${i + 1}/${runs}\n`);
  }
} finally {
  await server.close();
}

console.log(`\nBridge round trip write_json + read_json in the page, ${calls} calls each (ms):`);
const row = (name, xs, mean) =>
  console.log(
    `  ${name.padEnd(32)} p50 ${fmt(percentile(xs, 50), 2).padStart(6)}  p99 ${fmt(percentile(xs, 99), 2).padStart(6)}  mean ${fmt(mean, 3).padStart(7)}  max ${fmt(Math.max(...xs), 2).padStart(6)}`,
  );
const avg = (xs) => xs.reduce((a, x) => a + x, 0) / xs.length;
for (const b of bridge) {
  row(`${b.label} (${b.bytes} B) write+read`, b.samples, b.total / calls);
  row(`  of which write_json`, b.writes, avg(b.writes));
  row(`  of which read_json`, b.reads, avg(b.reads));
  row(`  app version, text as argument`, b.carry, b.carryTotal / calls);
  row(`  app version, no argument`, b.bare, b.bareTotal / calls);
}
if (bridge.every((b) => b.samples.every(Number.isInteger))) {
  console.log("  (performance.now() ticks in whole milliseconds in this web view: the percentiles are coarse, the means exact)");
}
console.log("  target: p50 ≤ 2 ms for 100 KB");
console.log(`\nCold start to first paint with and without Discord, ${runs} runs each (ms):`);
console.log(`  no Discord          median ${fmt(median(startup.without))}`);
console.log(`  stand-in Discord    median ${fmt(median(startup.with))}   (handshake seen in ${handshakes} of ${runs + 1} launches)`);
console.log(`  difference          ${fmt(median(startup.with) - median(startup.without))}`);
