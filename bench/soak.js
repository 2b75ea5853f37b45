#!/usr/bin/env node
// Starts of the player, many in a row, the way a user switches: the watch
// button, then the next episode or the next translation in the side panels,
// over and over, each start waited on until it plays past 2 s. Counts the
// starts that froze the page (the page gives no answer and the web process's
// main thread does not move: blocked for good in the web view's media stack),
// the starts that took over 10 s, the starts that ended in the player's error
// message or never played, the first frame of each start and how long it took
// to play past 2 s. Title 5 resumes its first episode at 4 s: every other
// episode picked is that one, so that about half the starts (those on it, by
// episode or by translation) are resumed ones, with the seek to the saved
// position that goes with them. Every 10 starts
// it reads the web process's memory (PSS and RSS), descriptors and threads.
// A frozen page is recovered by killing its web process and starting the
// client afresh, and the soak goes on.
//
//   node bench/soak.js [--starts N] [--instances K] [--exe PATH] [--mode forced|off|default]
//                      [--failing N] [--gdb N] [--title ID]
//
// `--instances K` runs K soaks side by side, each in a network namespace of
// its own (the stand-in's ports are fixed; needs root, unshare and ip) with
// its own display and bus, and adds up their figures; `--starts` is per
// instance. `--exe` defaults to the end-to-end build (build-e2e/velmora),
// `--mode` to the end-to-end tests' drawing mode (compositing forced).
// `--failing N` makes every N-th start one whose segments never come (the
// media host holds them), to watch what failed starts leave behind.
// `--gdb N` takes the main thread's stack of the first N frozen pages of
// each instance (default 2). `--title 4` soaks a title without a saved
// position (no resumed starts). Every figure is printed beside the machine's
// load.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync, readdirSync, existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp, startStandinForTests } from "../tests/e2e/harness.js";
import { PICK_IN_PANEL, openPlayer } from "../tests/e2e/player-flow.js";
import { ACCELERATION, argValue, ensureDisplayAndBus, fmt, median, percentile, processTree, pssKb, sleep } from "./common.js";

const SELF = fileURLToPath(import.meta.url);
const ROOT = path.resolve(path.dirname(SELF), "..");
const starts = Number(argValue("--starts", "100"));
const instances = Number(argValue("--instances", "1"));
const exe = path.resolve(argValue("--exe", path.join(ROOT, "build-e2e/velmora")));
const mode = argValue("--mode", "forced");
const failing = Number(argValue("--failing", "0"));
const gdbFreezes = Number(argValue("--gdb", "2"));
if (!(mode in ACCELERATION)) throw new Error(`unknown mode ${mode}`);
if (!existsSync(exe)) throw new Error(`no executable at ${exe}: build the end-to-end variant (scripts/test.sh) or name one with --exe`);

/** A start slower than this counts as stalled. */
const STALL_MS = 10_000;
/** How long the page waits for a start before it gives up on it. */
const PAGE_WAIT_MS = 28_000;
/** The main thread's CPU time and state are compared over this span. */
const FREEZE_PROBE_MS = 3_000;
const MEMORY_EVERY = 10;
const TITLE_ID = Number(argValue("--title", "5"));
/** The episode whose starts are resumed: title 5 has a saved position at 4 s in its first episode. */
const RESUMED_EPISODE = TITLE_ID === 5 ? 1 : null;
const TRANSLATIONS = ["Studio Band", "AniDUB", "Crunchyroll"];
const LOAD_ERROR = "Произошла ошибка загрузки.";

const loadavg = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// ---------------------------------------------------------------------------
// The parent: K instances, each in a private loopback, and their sum.
if (!process.env.VELMORA_SOAK_INSTANCE) {
  const canIsolate = process.getuid?.() === 0 && spawnSync("unshare", ["-n", "true"]).status === 0;
  if (!canIsolate && instances > 1) throw new Error("several instances need root, unshare and ip (a loopback each)");
  console.log(`soak: ${instances} instance(s) × ${starts} starts, ${exe}, drawing mode "${mode}"` +
    `${failing ? `, every ${failing}th start without segments` : ""}; load ${loadavg()} (1, 5, 15 min)`);
  const args = process.argv.slice(2);
  const children = [];
  for (let i = 0; i < instances; i++) {
    const env = { ...process.env, VELMORA_SOAK_INSTANCE: String(i + 1) };
    delete env.DISPLAY;
    delete env.VELMORA_BENCH_INNER;
    const command = canIsolate
      ? ["unshare", ["-n", "bash", "-c", 'ip link set lo up && exec "$@"', "_", process.execPath, SELF, ...args]]
      : [process.execPath, [SELF, ...args]];
    const child = spawn(command[0], command[1], { env, stdio: ["ignore", "pipe", "inherit"] });
    let text = "";
    let line = "";
    child.stdout.on("data", (d) => {
      text += d;
      line += d;
      const parts = line.split("\n");
      line = parts.pop();
      for (const l of parts) if (!l.startsWith("SOAK-JSON ")) process.stdout.write(`[${i + 1}] ${l}\n`);
    });
    children.push(new Promise((resolve) => child.on("exit", () => resolve(text))));
    // Staggered, so that the instances do not start their clients in step.
    await sleep(3000);
  }
  const outputs = await Promise.all(children);
  const results = outputs.map((text) => {
    const json = text.split("\n").find((l) => l.startsWith("SOAK-JSON "));
    return json ? JSON.parse(json.slice("SOAK-JSON ".length)) : null;
  });
  summarize(results.filter(Boolean), `all ${instances} instance(s)`);
  console.log(`load at the end ${loadavg()} (1, 5, 15 min)`);
  process.exit(results.every(Boolean) ? 0 : 1);
}

// ---------------------------------------------------------------------------
// One instance: a display and bus of its own, the stand-in, one client at a time.
await ensureDisplayAndBus();

const NO_MODE = { WEBKIT_FORCE_COMPOSITING_MODE: undefined, WEBKIT_DISABLE_COMPOSITING_MODE: undefined };
const modeEnv = { ...NO_MODE, ...ACCELERATION[mode] };

function taskStat(pid, tid = pid) {
  try {
    const s = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
    const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
    return { state: f[0], ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

function countEntries(dir) {
  try {
    return readdirSync(dir).length;
  } catch {
    return NaN;
  }
}

function rssKb(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1]);
  } catch {
    return NaN;
  }
}

/** The client's web process: the largest one under the driver's tree. */
function webProcessOf(app) {
  const web = processTree(app.driver.proc.child.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
  web.sort((a, b) => rssKb(b.pid) - rssKb(a.pid));
  return web[0]?.pid ?? null;
}

/** The main thread neither ran nor woke over the probe: blocked for good. */
async function mainThreadStuck(pid) {
  const before = taskStat(pid);
  await sleep(FREEZE_PROBE_MS);
  const after = taskStat(pid);
  if (!before || !after) return false;
  return after.ticks === before.ticks && (after.state === "S" || after.state === "D");
}

function mainThreadStack(pid) {
  const run = spawnSync("timeout", ["60", "gdb", "-p", String(pid), "-batch", "-nx", "-ex", "thread 1", "-ex", "bt 30"], {
    encoding: "utf8",
  });
  return (run.stdout ?? "").split("\n").filter((l) => /^#\d+/.test(l)).map((l) => l.replace(/\s+/g, " ").slice(0, 160));
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
    }),
  ]);
}

// In the page: waits for a start other than \`previous\` to play past 2 s, for
// the player's error message, or for the page's own limit.
const AWAIT_START = `
  const [previous, limit, loadError, done] = arguments;
  const from = window.__panelPickedAt ?? performance.now();
  let firstFrame = null;
  let firstPicture = null;
  const timer = setInterval(() => {
    const v = document.querySelector('.video_container video');
    const now = performance.now();
    const fresh = v && v.currentSrc && v.currentSrc !== previous;
    if (fresh && firstFrame === null && v.currentTime > 0) firstFrame = now - from;
    if (fresh && firstPicture === null && v.readyState >= 2) firstPicture = now - from;
    const state = v && { time: v.currentTime, src: v.currentSrc, readyState: v.readyState, paused: v.paused };
    const alert = document.body.innerText.includes(loadError);
    const spinner = Boolean(document.querySelector('.video_container_loader_space *'));
    let outcome = null;
    if (fresh && v.currentTime > 2 && !v.paused) outcome = 'played';
    else if (alert && !spinner) outcome = 'error';
    else if (now - from > limit) outcome = 'none';
    if (!outcome) return;
    clearInterval(timer);
    done({ outcome, waited: now - from, firstFrame, firstPicture, state, spinner, alert });
  }, 20);`;

const { standin, control } = await startStandinForTests();
const results = [];
const memory = [];
const freezes = [];
let app = null;
let webPid = null;
let session = 0;
let previous = "";
let sessionStarts = 0;
/** The episode the player is on. */
let episode = 1;

async function closeClient() {
  if (app) await withTimeout(app.quit(), 15_000, "quit").catch(() => {});
  // Everything this instance launched goes, also what a launch that failed
  // half-way left behind: a client left running would take the next launch
  // over (the client runs once per session).
  for (const p of processTree(process.pid).filter((p) => p.pid !== process.pid)) {
    try {
      process.kill(p.pid, "SIGKILL");
    } catch {
      // gone
    }
  }
  app = null;
  webPid = null;
}

/** A fresh client, signed in, with the player's first start under way (stamped at the watch button's click). */
async function openClient() {
  await closeClient();
  await control.reset();
  session++;
  sessionStarts = 0;
  previous = "";
  episode = 1;
  app = await launchApp({ binary: exe, env: modeEnv });
  const s = app.session;
  await s.waitForSelector(".auth_container", 20000);
  const { accessToken, refreshToken } = await control.tokens();
  await app.signIn(accessToken, refreshToken);
  await openPlayer(s, TITLE_ID, {
    beforeWatch: () =>
      s.execute(`document.addEventListener('click', () => { window.__panelPickedAt = performance.now(); }, { capture: true, once: true });`),
  });
  webPid = webProcessOf(app);
}

function sampleMemory(start) {
  if (!webPid) return;
  const sample = {
    start,
    session,
    sessionStarts,
    pssMiB: (pssKb(webPid) ?? NaN) / 1024,
    rssMiB: rssKb(webPid) / 1024,
    fds: countEntries(`/proc/${webPid}/fd`),
    threads: countEntries(`/proc/${webPid}/task`),
    load: loadavg(),
  };
  memory.push(sample);
  console.log(`  after start ${start} (client ${session}, its start ${sessionStarts}): web process PSS ${fmt(sample.pssMiB)} MiB, ` +
    `RSS ${fmt(sample.rssMiB)} MiB, ${sample.fds} descriptors, ${sample.threads} threads; load ${sample.load}`);
}

/** Waits for the start in the page; when the page does not answer, looks at the web process's main thread. */
async function awaitStart() {
  const answer = app.session.executeAsync(AWAIT_START, previous, PAGE_WAIT_MS, LOAD_ERROR);
  answer.catch(() => {});
  const from = Date.now();
  let probed = 0;
  for (;;) {
    const got = await Promise.race([answer.then((value) => ({ value }), (error) => ({ error })), sleep(1000).then(() => null)]);
    if (got?.value) return got.value;
    if (got?.error) return { outcome: "driver", error: String(got.error.message ?? got.error).slice(0, 300) };
    // The page itself gives up at PAGE_WAIT_MS: past that it does not answer.
    if (Date.now() - from < STALL_MS + 2000) continue;
    if (webPid && (await mainThreadStuck(webPid))) {
      probed++;
      if (probed >= 2) return { outcome: "frozen", waited: Date.now() - from };
    } else probed = 0;
    if (Date.now() - from > PAGE_WAIT_MS + 30_000) return { outcome: "no answer", waited: Date.now() - from };
  }
}

console.log(`instance ${process.env.VELMORA_SOAK_INSTANCE}: load ${loadavg()}`);
try {
  let needClient = true;
  for (let start = 1; start <= starts; start++) {
    const failThis = failing > 0 && start % failing === 0;
    try {
      await control.scenario({ rules: failThis ? [{ host: "media", path: "video/hls/segment", hang: true }] : [] });
      if (needClient) {
        await openClient();
        needClient = false;
      } else {
        // Even starts of a client switch the episode, odd ones the translation.
        // With a resumed episode every other episode picked is that one.
        const n = sessionStarts + 1;
        const k = n / 2;
        const next = RESUMED_EPISODE === null ? k % 12 + 1 : k % 2 === 0 ? RESUMED_EPISODE : ((k - 1) / 2) % 11 + 2;
        const picked = n % 2 === 0
          ? await withTimeout(app.session.executeAsync(PICK_IN_PANEL, "horizontal_splitСезоны и серии", `${next} эпизод`), 20_000, "episode panel")
          : await withTimeout(app.session.executeAsync(PICK_IN_PANEL, "language_japanese_kanaОзвучки", TRANSLATIONS[((n - 1) / 2) % 3]), 20_000, "translations panel");
        if (!picked) throw new Error("the panel row was not there");
        if (n % 2 === 0) episode = next;
      }
    } catch (error) {
      results.push({ start, session, outcome: "setup", error: String(error.message).slice(0, 300) });
      console.log(`start ${start}: could not be made (${String(error.message).slice(0, 200)}); the client starts afresh`);
      needClient = true;
      continue;
    }
    sessionStarts++;
    const resumed = episode === RESUMED_EPISODE;
    const r = await awaitStart();
    results.push({ start, session, failThis, resumed, ...r });
    const line = `start ${start}${failThis ? " (no segments)" : ""}${resumed ? " (resumed)" : ""}: ${r.outcome}` +
      `${r.waited !== undefined ? ` after ${Math.round(r.waited)} ms` : ""}` +
      `${r.firstFrame != null ? `, first frame ${Math.round(r.firstFrame)} ms` : ""}` +
      `${r.firstPicture != null ? `, first picture ${Math.round(r.firstPicture)} ms` : ""}` +
      `${r.outcome !== "played" ? ` ${JSON.stringify(r.state ?? r.error ?? "")} spinner ${r.spinner}` : ""}`;
    console.log(line);
    if (r.outcome === "played") previous = r.state.src;
    if (start % MEMORY_EVERY === 0) sampleMemory(start);
    if (r.outcome === "frozen" || r.outcome === "no answer" || r.outcome === "driver") {
      const stack = r.outcome === "frozen" && freezes.length < gdbFreezes && webPid ? mainThreadStack(webPid) : [];
      freezes.push({ start, session, stack });
      console.log(`  the page is gone (${r.outcome}); load ${loadavg()}; main thread:\n    ${stack.slice(0, 30).join("\n    ")}`);
      // Recovery: the web process goes, then the whole client.
      if (webPid) {
        try {
          process.kill(webPid, "SIGKILL");
        } catch {
          // gone
        }
      }
      needClient = true;
    } else if (r.outcome === "error" || r.outcome === "none") {
      // The player keeps going: a later choice starts afresh.
      previous = r.state?.src ?? previous;
    }
  }
} finally {
  await closeClient();
  await standin.close();
}
summarize([{ results, memory, freezes }], `instance ${process.env.VELMORA_SOAK_INSTANCE}`);
console.log(`SOAK-JSON ${JSON.stringify({ results, memory, freezes })}`);

// ---------------------------------------------------------------------------
function summarize(list, what) {
  const all = list.flatMap((r) => r.results);
  const made = all.filter((r) => r.outcome !== "setup");
  const count = (outcome) => made.filter((r) => r.outcome === outcome).length;
  const frozen = count("frozen");
  const lost = count("no answer") + count("driver");
  const normal = made.filter((r) => !r.failThis);
  const stalled = normal.filter((r) => r.outcome === "played" && r.waited > STALL_MS).length;
  const frames = normal.filter((r) => r.outcome === "played" && r.firstFrame != null).map((r) => r.firstFrame);
  const pastTwo = normal.filter((r) => r.outcome === "played").map((r) => r.waited);
  const pictures = normal.filter((r) => r.outcome === "played" && r.firstPicture != null).map((r) => r.firstPicture);
  const resumed = made.filter((r) => r.resumed);
  console.log(`\nsoak, ${what}: ${made.length} starts made (${all.length - made.length} could not be made), ` +
    `${resumed.length} of them resumed (${resumed.filter((r) => r.outcome === "frozen").length} of those froze)`);
  console.log(`  frozen (no answer, main thread still): ${frozen}${frozen ? ` (1 in ${fmt(made.length / frozen, 0)})` : ""}; ` +
    `no answer otherwise: ${lost}`);
  console.log(`  played, over ${STALL_MS / 1000} s: ${stalled}; ended in the load-error message: ${count("error")}; ` +
    `neither within ${PAGE_WAIT_MS / 1000} s: ${count("none")}`);
  const failed = made.filter((r) => r.failThis);
  if (failed.length) {
    console.log(`  starts without segments: ${failed.length}, of which ended in the message: ${failed.filter((r) => r.outcome === "error").length}, ` +
      `after ${fmt(median(failed.filter((r) => r.outcome === "error").map((r) => r.waited)), 0)} ms (median)`);
  }
  console.log(`  first frame (pick to position > 0, normal starts that played): median ${fmt(median(frames), 0)} ms, ` +
    `p90 ${fmt(percentile(frames, 90), 0)}, max ${fmt(Math.max(...frames), 0)} (${frames.length} starts)`);
  console.log(`  first picture (pick to ready state 2 or more, a frame to show): median ${fmt(median(pictures), 0)} ms, ` +
    `p90 ${fmt(percentile(pictures, 90), 0)}`);
  console.log(`  pick to past 2 s (normal starts that played): median ${fmt(median(pastTwo), 0)} ms, p90 ${fmt(percentile(pastTwo, 90), 0)}`);
  for (const [i, r] of list.entries()) {
    const bySession = new Map();
    for (const m of r.memory) bySession.set(m.session, [...(bySession.get(m.session) ?? []), m]);
    for (const [s, ms] of bySession) {
      const f = (key, d = 0) => ms.map((m) => fmt(m[key], d)).join(" ");
      console.log(`  ${list.length > 1 ? `instance ${i + 1} ` : ""}client ${s}, every ${MEMORY_EVERY} starts: PSS ${f("pssMiB")} MiB; ` +
        `RSS ${f("rssMiB")}; fds ${f("fds")}; threads ${f("threads")}; load ${ms.map((m) => m.load.split(" ")[0]).join(" ")}`);
    }
  }
  for (const f of list.flatMap((r) => r.freezes)) {
    const top = f.stack.filter((l) => /seek|Flush|flush|probe|cond_wait|pad/i.test(l)).slice(0, 6);
    console.log(`  frozen at start ${f.start}${top.length ? `: ${top.join(" | ")}` : ""}`);
  }
}
