#!/usr/bin/env node
// Two measurements of the real executable:
//  1. the bridge round trip page → host → page of write_json followed by
//     read_json, timed inside the web view with performance.now(), each
//     figure beside the same loop in the floor program (bench/floor.c: the
//     least a GTK + WebKitGTK program does to answer those messages), both
//     showing the same sign-in screen;
//  2. cold start to first paint with no Discord running against start-up
//     with a stand-in Discord peer answering on the runtime folder's socket.
//
//   node bench/bridge.js [--calls N] [--runs N]
import { launchApp } from "../tests/e2e/harness.js";
import { startDiscordPeer } from "../tests/standin/discord-peer.js";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  EXE, GST_REGISTRY, PAGE_URL, argValue, buildBench, buildFloor, copyDist, ensureDisplayAndBus, fmt, freshFolders, launch,
  median, ms, percentile, sleep, startPageServer, stop,
} from "./common.js";

ensureDisplayAndBus();

const calls = Number(argValue("--calls", "1000"));
const runs = Number(argValue("--runs", "10"));
buildBench();
const FLOOR = buildFloor();
const server = await startPageServer(copyDist());

// ---------------------------------------------------------------------------
// Bridge round trips. The loop runs in the page, so neither WebDriver's own
// latency nor the floor's way of starting it is part of any sample. Both
// answer a result as the value itself. The client's page reaches its host
// through the carrier its bridge installs; the floor's page posts to the
// message handler directly.
const LOOP = `async (text, n, warmup) => {
  const call = window.__velmoraPost
    ?? ((cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args }));
  const once = async () => {
    await call("write_json", { filename: "bench.json", data: text });
    return call("read_json", { filename: "bench.json" });
  };
  if ((await once()) !== text) throw new Error("read_json did not return what write_json stored");
  for (let i = 0; i < warmup; i++) await once();
  const batch = async (fn) => {
    const samples = [];
    const start = performance.now();
    for (let i = 0; i < n; i++) {
      const t = performance.now();
      await fn();
      samples.push(performance.now() - t);
    }
    return { samples, mean: (performance.now() - start) / n };
  };
  return {
    pair: await batch(once),
    write: await batch(() => call("write_json", { filename: "bench.json", data: text })),
    read: await batch(() => call("read_json", { filename: "bench.json" })),
    carry: await batch(() => call("plugin:app|version", { unused: text })),
    bare: await batch(() => call("plugin:app|version", {})),
  };
}`;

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

const SIZES = [["1 KB", jsonText(1024)], ["100 KB", jsonText(100 * 1024)]];

async function clientFigures() {
  const out = {};
  const app = await launchApp({ binary: EXE, env: { GST_REGISTRY } });
  try {
    await app.session.cmd("POST", "/timeouts", { script: 600000 });
    for (const [label, text] of SIZES) {
      const r = await app.session.executeAsync(
        `const done = arguments[arguments.length - 1];
         (${LOOP})(...Array.from(arguments).slice(0, 3)).then(done, (e) => done({ error: String(e && e.message || e) }));`,
        text, calls, 50,
      );
      if (r.error) throw new Error(`client ${label}: ${r.error}`);
      out[label] = r;
    }
  } finally {
    await app.quit();
  }
  return out;
}

// The floor loads the same built page from the loopback server and runs the
// loop once it has loaded; it prints the results and quits.
async function floorFigures() {
  const work = mkdtempSync(path.join(tmpdir(), "velmora-floor-"));
  const script = path.join(work, "loop.js");
  writeFileSync(script, `(async () => {
    const loop = ${LOOP};
    const sizes = ${JSON.stringify(SIZES)};
    const out = {};
    try {
      for (const [label, text] of sizes) out[label] = await loop(text, ${calls}, 50);
    } catch (e) {
      out.error = String(e && e.message || e);
    }
    window.webkit.messageHandlers.ipc.postMessage({ cmd: "bench_done", args: { result: JSON.stringify(out) } });
  })();`);
  const folders = freshFolders();
  const child = spawn(FLOOR, [PAGE_URL, work, script], {
    env: { ...process.env, ...folders.dirs, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", GST_REGISTRY },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d.toString().slice(0, 4000)));
  const code = await new Promise((resolve) => child.on("exit", resolve));
  rmSync(work, { recursive: true, force: true });
  rmSync(folders.base, { recursive: true, force: true });
  const line = stdout.trim().split("\n").pop();
  let out;
  try {
    out = JSON.parse(line);
  } catch {
    throw new Error(`floor ended with ${code} and no result\n${stderr}`);
  }
  if (out.error) throw new Error(`floor: ${out.error}`);
  return out;
}

const client = await clientFigures();
const floor = await floorFigures();

// ---------------------------------------------------------------------------
// Start-up with and without a Discord peer, on the ping build, launched directly.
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

const FIGURES = [
  ["pair", "write+read"],
  ["write", "  write_json"],
  ["read", "  read_json"],
  ["carry", "  app version, text as argument"],
  ["bare", "  app version, no argument"],
];
console.log(`\nBridge round trips in the page, ${calls} calls each, client beside the floor program (ms):`);
console.log(`  ${"".padEnd(34)} ${"p50".padStart(6)} ${"floor".padStart(6)}   ${"mean".padStart(7)} ${"floor".padStart(7)}  ${"mean/floor".padStart(10)}`);
for (const [label] of SIZES) {
  console.log(`  ${label}`);
  for (const [key, name] of FIGURES) {
    const c = client[label][key];
    const f = floor[label][key];
    console.log(
      `  ${name.padEnd(34)} ${fmt(percentile(c.samples, 50), 2).padStart(6)} ${fmt(percentile(f.samples, 50), 2).padStart(6)}   ${fmt(c.mean, 3).padStart(7)} ${fmt(f.mean, 3).padStart(7)}  ${fmt(c.mean / f.mean, 2).padStart(10)}`,
    );
  }
}
console.log("  (p50 of single calls; mean = a batch's whole time / calls. performance.now() ticks in whole");
console.log("   milliseconds in this web view, so the p50 figures are coarse and the batch means exact)");
console.log("  target: client ≤ 1.3 × floor");
console.log(`\nCold start to first paint with and without Discord, ${runs} runs each (ms):`);
console.log(`  no Discord          median ${fmt(median(startup.without))}`);
console.log(`  stand-in Discord    median ${fmt(median(startup.with))}   (handshake seen in ${handshakes} of ${runs + 1} launches)`);
console.log(`  difference          ${fmt(median(startup.with) - median(startup.without))}`);
