#!/usr/bin/env node
// Cold start from exec to the first painted UI: the client's executable
// against MiniBrowser and Chromium in app mode loading the same built UI from
// a loopback server. The page requests the ping URL at the first animation
// frame after its first render commit, so the three are timed by the same
// event. Every contender compared draws in the client's own mode for this
// machine (without a GPU: no accelerated compositing); the WebKit ones also
// run in the other mode, as extra rows that enter no ratio. With compositing
// the ping comes before the first pixel reaches the screen, so those rows
// time the first paint, not the first pixel.
//
//   node bench/startup.js [--runs N]
import {
  BUILD, argValue, clientMode, comparisonVariants, onlyVariants, buildBench, buildFloor, copyDist, ensureChromium, ensureDisplayAndBus,
  fmt, launch, median, ms, ratioLine, sleep, startPageServer, stop, tableBudgetLines,
} from "./common.js";
import path from "node:path";

ensureDisplayAndBus();

const runs = Number(argValue("--runs", "10"));
const embed = buildBench();
buildFloor();
const dist = copyDist();
const chromium = ensureChromium();
const variants = onlyVariants(comparisonVariants(chromium));
if (!chromium) console.log("Chromium is not installed and could not be installed: its comparison is left out.");

const server = await startPageServer(dist);
const times = Object.fromEntries(variants.map((v) => [v.key, []]));

async function once(v) {
  const ping = server.nextPing(30000);
  const run = launch(v.name, { extraEnv: v.env });
  try {
    const at = await ping;
    return ms(at - run.t0);
  } catch (e) {
    throw new Error(`${v.label}: ${e.message}\n${run.stderr().slice(-2000)}`, { cause: e });
  } finally {
    await stop(run);
  }
}

try {
  // One unrecorded round first, so that every contender starts from a warm
  // page cache for its binaries and libraries, not only the later ones.
  // It also builds the one GStreamer registry that every launch then shares.
  for (const v of variants) await once(v);
  for (let i = 0; i < runs; i++) {
    // The order rotates so that none of them always follows the same other.
    for (let k = 0; k < variants.length; k++) {
      const v = variants[(i + k) % variants.length];
      times[v.key].push(await once(v));
      await sleep(300);
    }
    process.stderr.write(`run ${i + 1}/${runs}\n`);
  }
} finally {
  await server.close();
}

const mode = clientMode();
console.log(`\nCold start to first paint, ${runs} runs each (ms); the client's mode here: ${mode === "off" ? "no compositing" : "composited"}:`);
for (const v of variants) {
  const t = times[v.key];
  console.log(
    `  ${v.label.padEnd(40)} median ${fmt(median(t)).padStart(7)}   min ${fmt(Math.min(...t)).padStart(7)}   max ${fmt(Math.max(...t)).padStart(7)}`,
  );
}
if (mode === "off") console.log("  (composited rows: the ping comes before the first pixel reaches the screen)");
const exe = median(times.velmora);
console.log("Like for like (all in the client's mode):");
console.log(ratioLine("exe / floor", exe, median(times.floor), "1.05"));
console.log(ratioLine("exe / MiniBrowser", exe, median(times.minibrowser), "1.1"));
if (chromium) console.log(ratioLine("exe / Chromium", exe, median(times.chromium), "1.0"));
console.log(`Embedded table: ${embed}`);
for (const line of tableBudgetLines(path.join(BUILD, "dist"))) console.log(line);
