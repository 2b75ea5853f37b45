#!/usr/bin/env node
// Cold start from exec to the first painted page: the client's executable
// against MiniBrowser and Chromium in app mode loading the same built UI from
// a loopback server. The page requests the ping URL at its first animation
// frame, so the three are timed by the same event.
//
//   node bench/startup.js [--runs N]
import {
  CONTENDERS, argValue, buildBench, copyDist, ensureChromium, ensureDisplayAndBus, fmt, launch, median, ms,
  sleep, startPageServer, stop,
} from "./common.js";

ensureDisplayAndBus();

const runs = Number(argValue("--runs", "10"));
const embed = buildBench();
const dist = copyDist();
const chromium = ensureChromium();
const names = ["velmora", "minibrowser", ...(chromium ? ["chromium"] : [])];
if (!chromium) console.log("Chromium is not installed and could not be installed: its comparison is left out.");

const server = await startPageServer(dist);
const times = Object.fromEntries(names.map((n) => [n, []]));

async function once(name) {
  const ping = server.nextPing(30000);
  const run = launch(name);
  try {
    const at = await ping;
    return ms(at - run.t0);
  } catch (e) {
    throw new Error(`${name}: ${e.message}\n${run.stderr().slice(-2000)}`);
  } finally {
    await stop(run);
  }
}

try {
  // One unrecorded round first, so that every contender starts from a warm
  // page cache for its binaries and libraries, not only the later ones.
  for (const name of names) await once(name);
  for (let i = 0; i < runs; i++) {
    // The order rotates so that none of them always follows the same other.
    for (let k = 0; k < names.length; k++) {
      const name = names[(i + k) % names.length];
      times[name].push(await once(name));
      await sleep(300);
    }
    process.stderr.write(`run ${i + 1}/${runs}\n`);
  }
} finally {
  await server.close();
}

console.log(`\nCold start to first paint, ${runs} runs each (ms):`);
for (const name of names) {
  const t = times[name];
  console.log(
    `  ${CONTENDERS[name].label.padEnd(16)} median ${fmt(median(t)).padStart(7)}   min ${fmt(Math.min(...t)).padStart(7)}   max ${fmt(Math.max(...t)).padStart(7)}`,
  );
}
const exe = median(times.velmora);
console.log(`  exe / MiniBrowser: ${fmt(exe / median(times.minibrowser), 2)} (target ≤ 1.1)`);
if (chromium) console.log(`  exe / Chromium:    ${fmt(exe / median(times.chromium), 2)} (target ≤ 1.0)`);
console.log(`Embedded table: ${embed}`);
