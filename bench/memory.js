#!/usr/bin/env node
// Memory on the first screen: the total proportional set size (PSS) of each
// contender's whole process tree, taken 3 s after its first paint, once the
// sign-in form has faded in. The WebKit ones are measured in their default
// compositing mode and with WEBKIT_DISABLE_COMPOSITING_MODE=1 (a measurement
// only).
//
//   node bench/memory.js [--runs N] [--settle MS] [--shots]
// --shots saves a picture of the screen for each contender in build-bench/bench-shots/.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import {
  BUILD, CONTENDERS, argValue, buildBench, cmdline, copyDist, ensureChromium, ensureDisplayAndBus, fmt, launch,
  median, processTree, pssKb, sleep, startPageServer, stop,
} from "./common.js";

ensureDisplayAndBus();

const runs = Number(argValue("--runs", "3"));
// The sign-in form fades in 1.5 s after mount over 0.65 s: 3 s after the first
// paint every contender shows the same finished screen.
const settle = Number(argValue("--settle", "3000"));
const shots = process.argv.includes("--shots");
buildBench();
const dist = copyDist();
const chromium = ensureChromium();
if (!chromium) console.log("Chromium is not installed and could not be installed: its comparison is left out.");

const NO_COMPOSITING = { WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
const variants = [
  { key: "velmora", name: "velmora", label: "velmora (exe)", env: {} },
  { key: "velmora-nc", name: "velmora", label: "velmora, no compositing", env: NO_COMPOSITING },
  { key: "minibrowser", name: "minibrowser", label: "MiniBrowser", env: {} },
  { key: "minibrowser-nc", name: "minibrowser", label: "MiniBrowser, no compositing", env: NO_COMPOSITING },
  ...(chromium ? [{ key: "chromium", name: "chromium", label: CONTENDERS.chromium.label, env: {} }] : []),
];

// A readable name for each process: Chromium's helpers by their --type.
function role(p) {
  // Chromium rewrites its title over argv, leaving one space-separated string.
  const args = cmdline(p.pid).flatMap((a) => a.split(" "));
  const type = args.find((a) => a.startsWith("--type="));
  const sub = args.find((a) => a.startsWith("--utility-sub-type="));
  if (type) return `${p.comm} ${type.slice(7)}${sub ? ` (${sub.slice(19).split(".").pop()})` : ""}`;
  return p.comm;
}

const server = await startPageServer(dist);
const results = Object.fromEntries(variants.map((v) => [v.key, []]));

async function measure(v) {
  const ping = server.nextPing(30000);
  const run = launch(v.name, { extraEnv: v.env });
  try {
    await ping;
    await sleep(settle);
    const procs = processTree(run.child.pid)
      .map((p) => ({ pid: p.pid, role: role(p), pss: pssKb(p.pid) }))
      .filter((p) => p.pss !== null);
    if (shots) {
      const dir = path.join(BUILD, "bench-shots");
      mkdirSync(dir, { recursive: true });
      execFileSync("import", ["-window", "root", path.join(dir, `${v.key}.png`)]);
    }
    return { total: procs.reduce((s, p) => s + p.pss, 0), procs };
  } catch (e) {
    throw new Error(`${v.label}: ${e.message}\n${run.stderr().slice(-2000)}`);
  } finally {
    await stop(run);
  }
}

try {
  for (let i = 0; i < runs; i++) {
    for (const v of variants) {
      results[v.key].push(await measure(v));
      await sleep(300);
    }
    process.stderr.write(`run ${i + 1}/${runs}\n`);
  }
} finally {
  await server.close();
}

const mb = (kb) => kb / 1024;
const totals = {};
console.log(`\nTotal PSS of the process tree, ${settle} ms after the first paint, median of ${runs} runs (MiB):`);
for (const v of variants) {
  const r = results[v.key];
  totals[v.key] = median(r.map((x) => x.total));
  // The breakdown comes from the run whose total is nearest the median.
  const typical = r.reduce((a, b) => (Math.abs(b.total - totals[v.key]) < Math.abs(a.total - totals[v.key]) ? b : a));
  console.log(`  ${v.label.padEnd(28)} ${fmt(mb(totals[v.key])).padStart(7)}`);
  for (const p of typical.procs.sort((a, b) => b.pss - a.pss)) {
    console.log(`      ${fmt(mb(p.pss)).padStart(7)}  ${p.role}`);
  }
}
console.log("Ratios:");
console.log(`  exe / MiniBrowser, default:        ${fmt(totals.velmora / totals.minibrowser, 2)} (target ≤ 1.1)`);
console.log(`  exe / MiniBrowser, no compositing: ${fmt(totals["velmora-nc"] / totals["minibrowser-nc"], 2)} (target ≤ 1.1)`);
if (chromium) {
  console.log(`  exe / Chromium, default:           ${fmt(totals.velmora / totals.chromium, 2)} (target ≤ 0.75)`);
  console.log(`  exe / Chromium, no compositing:    ${fmt(totals["velmora-nc"] / totals.chromium, 2)} (target ≤ 0.75)`);
}
