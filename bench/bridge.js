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
//   node bench/bridge.js [--calls N] [--rounds N] [--runs N] [--acceleration default|forced|off]
import { launchApp } from "../tests/e2e/harness.js";
import { startDiscordPeer } from "../tests/standin/discord-peer.js";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  ACCELERATION, BUILD, EXE, GST_REGISTRY, PAGE_URL, ROOT, argValue, buildBench, buildFloor, copyDist, ensureDisplayAndBus, fmt, freshFolders, launch,
  median, ms, percentile, roundRatios, sleep, spread, startPageServer, stop,
} from "./common.js";

// Every file either side writes goes to memory, so that the disk's own
// stalls (which come and go with whatever else runs on the machine) are in
// neither figure: the bridge is what is measured, and both sides do the
// same file work.
if (existsSync("/dev/shm")) process.env.TMPDIR = mkdtempSync("/dev/shm/velmora-bench-");
await ensureDisplayAndBus();

// Both sides draw the same way: by default as the client itself chooses on
// this machine (without a GPU render node it draws without compositing).
const renderNode = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
const acceleration = argValue("--acceleration", renderNode ? "default" : "off");
if (!(acceleration in ACCELERATION)) throw new Error(`--acceleration: one of ${Object.keys(ACCELERATION).join(", ")}`);
const drawing = ACCELERATION[acceleration];

const calls = Number(argValue("--calls", "1000"));
const rounds = Number(argValue("--rounds", "3"));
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

// Both run the loop through WebDriver, the client as the end-to-end harness
// launches it and the floor with its own --automation, so that whatever
// the automation session costs each call is in both figures. The floor loads
// the same built page from the loopback server.
async function figures(name, { env = {}, ...launchOptions }) {
  const out = {};
  const app = await launchApp({
    ...launchOptions,
    // The harness turns compositing on for its screenshots; none are taken here.
    env: { GST_REGISTRY, WEBKIT_FORCE_COMPOSITING_MODE: undefined, ...drawing, ...env },
  });
  try {
    await app.session.cmd("POST", "/timeouts", { script: 600000 });
    const started = Date.now();
    while ((await app.session.execute("return document.readyState")) !== "complete") {
      if (Date.now() - started > 30000) throw new Error(`${name}: the page did not load`);
      await sleep(50);
    }
    for (const [label, text] of SIZES) {
      const r = await app.session.executeAsync(
        `const done = arguments[arguments.length - 1];
         (${LOOP})(...Array.from(arguments).slice(0, 3)).then(done, (e) => done({ error: String(e && e.message || e) }));`,
        text, calls, 50,
      );
      if (r.error) throw new Error(`${name} ${label}: ${r.error}`);
      out[label] = r;
    }
  } finally {
    await app.quit();
  }
  return out;
}

const clientFigures = () => figures("client", { binary: EXE });

// The client's own two bridge scripts, as the host injects them (with its
// limits filled in), for the floor's second run: taken from the header the
// build generates from src/platform/bridge/*.js.
function bridgeScripts(folder) {
  const source = readFileSync(path.join(BUILD, "generated/platform/velmora/bridge_scripts.hpp"), "utf8");
  const limitsSource = readFileSync(path.join(ROOT, "src/platform/page_value.hpp"), "utf8");
  const limit = (name) => {
    const m = limitsSource.match(new RegExp(`${name} = ([^;]+);`));
    if (!m) throw new Error(`no ${name} in page_value.hpp`);
    return String(Function(`return ${m[1].replace(/'/g, "").replace(/u(?=\s*<<)/, "")}`)());
  };
  const limits = { MAX_DEPTH: limit("kMaxMessageDepth"), MAX_ITEMS: limit("kMaxMessageItems"), MAX_BYTES: limit("kMaxMessageTextBytes") };
  const files = {};
  for (const [key, name] of [["poster", "kPosterScript"], ["carrier", "kCarrierScript"]]) {
    const m = source.match(new RegExp(`${name} = R"JS\\(([\\s\\S]*?)\\)JS";`));
    if (!m) throw new Error(`no ${name} in the generated bridge_scripts.hpp`);
    files[key] = path.join(folder, `${key}.js`);
    writeFileSync(files[key], m[1].replace(/MAX_DEPTH|MAX_ITEMS|MAX_BYTES/g, (k) => limits[k]));
  }
  return { FLOOR_BRIDGE_WORLD: "velmora-bridge", FLOOR_POSTER: files.poster, FLOOR_CARRIER: files.carrier };
}

async function floorFigures(withBridge) {
  const work = mkdtempSync(path.join(tmpdir(), "velmora-floor-"));
  try {
    const env = withBridge ? bridgeScripts(work) : {};
    return await figures("floor", { binary: FLOOR, browserName: "floor", args: ["--automation", PAGE_URL, work], env });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Client and floor take turns, so that a slow spell of the machine falls on
// both; each figure is the median of the rounds' batch means, and the p50
// comes from all rounds' samples together.
const clientRounds = [];
const floorRounds = [];
const bridgedRounds = [];
for (let i = 0; i < rounds; i++) {
  clientRounds.push(await clientFigures());
  floorRounds.push(await floorFigures(false));
  bridgedRounds.push(await floorFigures(true));
  process.stderr.write(`bridge round ${i + 1}/${rounds}\n`);
}

// The clock ticks in whole milliseconds, too coarse for a median of single
// calls of a few milliseconds. Ten calls in a row are timed to about a tenth
// of a millisecond (their samples follow each other, so the ticks' rounding
// does not add up), and the median of those blocks' means is the fine p50.
const BLOCK = 10;
function blockMeans(samples) {
  const out = [];
  for (let i = 0; i + BLOCK <= samples.length; i += BLOCK) {
    out.push(samples.slice(i, i + BLOCK).reduce((a, b) => a + b, 0) / BLOCK);
  }
  return out;
}

function combine(all) {
  const out = {};
  for (const [label] of SIZES) {
    out[label] = {};
    for (const key of Object.keys(all[0][label])) {
      const batches = all.map((r) => r[label][key]);
      out[label][key] = {
        samples: batches.flatMap((b) => b.samples),
        blocks: batches.flatMap((b) => blockMeans(b.samples)),
        mean: median(batches.map((b) => b.mean)),
        // Each round's own figures, for the spread of the ratios over rounds.
        roundP50: batches.map((b) => median(blockMeans(b.samples))),
        roundMeans: batches.map((b) => b.mean),
      };
    }
  }
  return out;
}
const client = combine(clientRounds);
const floor = combine(floorRounds);
const bridged = combine(bridgedRounds);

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
    throw new Error(`${e.message}\n${run.stderr().slice(-2000)}`, { cause: e });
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
  if (process.env.TMPDIR?.startsWith("/dev/shm/velmora-bench-")) rmSync(process.env.TMPDIR, { recursive: true, force: true });
}

const FIGURES = [
  ["pair", "write+read"],
  ["write", "  write_json"],
  ["read", "  read_json"],
  ["carry", "  app version, text as argument"],
  ["bare", "  app version, no argument"],
];
console.log(`\nBridge round trips in the page, ${calls} calls each, ${rounds} rounds, acceleration ${acceleration} (ms):`);
console.log("  client beside the floor program, and beside the floor given the client's two bridge scripts;");
console.log("  each ratio with its spread over the rounds, min–median–max of each round's own ratio");
const SPREAD = 14;
console.log(`  ${"".padEnd(34)} ${"p50".padStart(5)} ${"floor".padStart(5)}   ${"p50/10".padStart(6)} ${"floor".padStart(6)} ${"ratio".padStart(5)} ${"rounds".padStart(SPREAD)}   ${"mean".padStart(6)} ${"floor".padStart(6)} ${"ratio".padStart(5)} ${"rounds".padStart(SPREAD)}   ${"floor+bridge".padStart(12)} ${"ratio".padStart(5)} ${"rounds".padStart(SPREAD)}`);
for (const [label] of SIZES) {
  console.log(`  ${label}`);
  for (const [key, name] of FIGURES) {
    const c = client[label][key];
    const f = floor[label][key];
    const b = bridged[label][key];
    const spreadOf = (x, y) => spread(roundRatios(x, y)).padStart(SPREAD);
    console.log(
      `  ${name.padEnd(34)} ${fmt(percentile(c.samples, 50), 0).padStart(5)} ${fmt(percentile(f.samples, 50), 0).padStart(5)}   ${fmt(median(c.blocks), 2).padStart(6)} ${fmt(median(f.blocks), 2).padStart(6)} ${fmt(median(c.blocks) / median(f.blocks), 2).padStart(5)} ${spreadOf(c.roundP50, f.roundP50)}   ${fmt(c.mean, 3).padStart(6)} ${fmt(f.mean, 3).padStart(6)} ${fmt(c.mean / f.mean, 2).padStart(5)} ${spreadOf(c.roundMeans, f.roundMeans)}   ${fmt(b.mean, 3).padStart(12)} ${fmt(c.mean / b.mean, 2).padStart(5)} ${spreadOf(c.roundMeans, b.roundMeans)}`,
    );
  }
}
console.log("  (p50 of single calls; p50/10 = the median of the means of ten calls in a row; mean = the");
console.log("   median over rounds of a batch's whole time / calls; performance.now() ticks in whole");
console.log("   milliseconds in this web view, so the p50 of single calls is coarse, the others are not)");
console.log("  target: client ≤ 1.3 × floor");
console.log(`\nCold start to first paint with and without Discord, ${runs} runs each (ms):`);
console.log(`  no Discord          median ${fmt(median(startup.without))}   runs ${spread(startup.without, 0)}`);
console.log(`  stand-in Discord    median ${fmt(median(startup.with))}   runs ${spread(startup.with, 0)}   (handshake seen in ${handshakes} of ${runs + 1} launches)`);
console.log(`  difference          ${fmt(median(startup.with) - median(startup.without))}   each run's own ${spread(startup.with.map((t, i) => t - startup.without[i]), 0)}`);
