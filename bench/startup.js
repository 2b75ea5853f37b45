#!/usr/bin/env node
// Cold start from exec to the sign-in screen: the client's executable against
// the floor program, MiniBrowser and Chromium in app mode loading the same
// built UI from a loopback server. Two times per launch: "first paint", when
// the page requests the ping URL at the first animation frame after its first
// render commit, and "first pixel", when the screen (the virtual display's
// framebuffer) first shows the logo's star, a colour that no window frame,
// toolbar or blank page has. The ratios and targets use the first pixel: with
// compositing the ping comes well before the frame reaches the screen. Every
// contender compared draws in the client's own mode for this machine (without
// a GPU: no accelerated compositing); the WebKit ones also run in the other
// mode, as extra rows that enter no ratio.
//
//   node bench/startup.js [--runs N] [--only key,key]
import {
  BUILD, argValue, clientMode, comparisonVariants, onlyVariants, buildBench, buildFloor, copyDist, ensureChromium,
  ensureDisplayAndBus, launch, ms, ratioLine, screenFile, sleep, startPageServer, stop, tableBudgetLines, timeRow,
} from "./common.js";
import { buildPixelWatch, startPixelWatch, watchCostLine } from "./framebuffer.js";
import path from "node:path";

await ensureDisplayAndBus({ framebuffer: true });

// The star of the logo (ui/core/logo.ts), in the middle of the sign-in screen
// from its first frame.
const SIGN_IN_COLOUR = "#ff4a6a";

const runs = Number(argValue("--runs", "10"));
const embed = buildBench();
buildFloor();
const dist = copyDist();
const chromium = ensureChromium();
const variants = onlyVariants(comparisonVariants(chromium));
if (!chromium) console.log("Chromium is not installed and could not be installed: its comparison is left out.");

const watcher = await startPixelWatch(buildPixelWatch(BUILD), screenFile());
const server = await startPageServer(dist);
const paints = Object.fromEntries(variants.map((v) => [v.key, []]));
const pixels = Object.fromEntries(variants.map((v) => [v.key, []]));

async function once(v) {
  // The last launch's window must have left the screen, or its star would
  // count as this one's.
  await watcher.gone(SIGN_IN_COLOUR);
  const ping = server.nextPing(30000);
  const pixel = watcher.firstPixel(SIGN_IN_COLOUR, 30000);
  const run = launch(v.name, { extraEnv: v.env });
  try {
    const [at, shown] = await Promise.all([ping, pixel]);
    return { paint: ms(at - run.t0), pixel: ms(shown.at - run.t0) };
  } catch (e) {
    await watcher.cancel(pixel);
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
      const sample = await once(v);
      paints[v.key].push(sample.paint);
      pixels[v.key].push(sample.pixel);
      await sleep(300);
    }
    process.stderr.write(`run ${i + 1}/${runs}\n`);
  }
} finally {
  await server.close();
  await watcher.close();
}

const mode = clientMode();
console.log(`\nCold start to the sign-in screen, ${runs} runs each (ms); the client's mode here: ${mode === "off" ? "no compositing" : "composited"}:`);
for (const v of variants) console.log(timeRow(v.label, pixels[v.key], paints[v.key]));
console.log(watchCostLine(watcher.cost()));
const exe = pixels.velmora;
console.log("Like for like (all in the client's mode), first pixel; each round's own ratio as min–median–max:");
console.log(ratioLine("exe / floor", exe, pixels.floor, "1.05"));
console.log(ratioLine("exe / MiniBrowser", exe, pixels.minibrowser, "1.1"));
if (chromium) console.log(ratioLine("exe / Chromium", exe, pixels.chromium, "1.0"));
console.log(`Embedded table: ${embed}`);
for (const line of tableBudgetLines(path.join(BUILD, "dist"))) console.log(line);
