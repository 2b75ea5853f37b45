#!/usr/bin/env node
// Memory on the first screen: the total proportional set size (PSS) of each
// contender's whole process tree and the distinct resident pages it holds,
// taken 3 s after its first paint, once the sign-in form has faded in. All
// compared contenders draw in the client's own mode for this machine; the
// WebKit ones are also measured in the other mode, as extra rows that enter
// no ratio.
//
//   node bench/memory.js [--runs N] [--settle MS] [--shots]
// --shots saves a picture of the screen for each contender in build-bench/bench-shots/.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import {
  BUILD, argValue, comparisonVariants, onlyVariants, buildBench, buildFloor, cmdline, copyDist, distinctResidentMiB,
  ensureChromium, ensureDisplayAndBus, fmt, launch, median, processTree, pssKb, ratioLine, sleep, startPageServer, stop,
} from "./common.js";

await ensureDisplayAndBus();

const runs = Number(argValue("--runs", "3"));
// The sign-in form fades in 1.5 s after mount over 0.65 s: 3 s after the first
// paint every contender shows the same finished screen.
const settle = Number(argValue("--settle", "3000"));
const shots = process.argv.includes("--shots");
buildBench();
buildFloor();
const dist = copyDist();
const chromium = ensureChromium();
if (!chromium) console.log("Chromium is not installed and could not be installed: its comparison is left out.");

const variants = onlyVariants(comparisonVariants(chromium));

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
    const distinct = distinctResidentMiB(procs.map((p) => p.pid));
    return { total: procs.reduce((s, p) => s + p.pss, 0), distinct, procs };
  } catch (e) {
    throw new Error(`${v.label}: ${e.message}\n${run.stderr().slice(-2000)}`, { cause: e });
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
console.log(`\nMemory of the process tree, ${settle} ms after the first paint, median of ${runs} runs (MiB):`);
console.log(`  ${"".padEnd(32)} ${"PSS".padStart(7)}  ${"distinct".padStart(8)}`);
for (const v of variants) {
  const r = results[v.key];
  totals[v.key] = median(r.map((x) => x.total));
  const distinct = median(r.map((x) => x.distinct));
  // The breakdown comes from the run whose total is nearest the median.
  const typical = r.reduce((a, b) => (Math.abs(b.total - totals[v.key]) < Math.abs(a.total - totals[v.key]) ? b : a));
  console.log(`  ${v.label.padEnd(32)} ${fmt(mb(totals[v.key])).padStart(7)}  ${fmt(distinct).padStart(8)}`);
  for (const p of typical.procs.sort((a, b) => b.pss - a.pss)) {
    console.log(`      ${fmt(mb(p.pss)).padStart(7)}  ${p.role}`);
  }
}
console.log("  (distinct: resident pages of the tree, each counted once; n/a unless run as root)");
console.log("Ratios of PSS, like for like (all in the client's mode); each round's own ratio as min–median–max:");
const pss = (key) => results[key]?.map((x) => x.total);
console.log(ratioLine("exe / floor program", pss("velmora"), pss("floor"), "1.05"));
console.log(ratioLine("exe / MiniBrowser", pss("velmora"), pss("minibrowser"), "1.1"));
if (chromium) console.log(ratioLine("exe / Chromium", pss("velmora"), pss("chromium"), "0.75"));
