#!/usr/bin/env node
// Playback of the stand-in's 30 s HLS stream, like for like:
//  1. the time from the watch button's click to the first video frame in the
//     executable, against a plain page that plays the same stream with the
//     same hls.js 1.5 build in the floor program (bench/floor.c), also from a
//     real WebDriver click on its play button, both fetching the same
//     segments over TLS from an origin other than the page's; with each
//     one's timeline and requests on the way;
//  2. the CPU time of each one's whole process tree over 10 s of playback,
//     split by process (host or browser, web process and its main thread,
//     network process).
// Both sides run in the same drawing mode, set through WebKit's own switches:
// "off" (no accelerated compositing: what the client chooses where there is
// no GPU render node, as here) and "forced" (compositing on). The video
// element has the same size on both sides.
//
//   node bench/playback.js [--runs N] [--modes off,forced]
//
// The stand-in listens on fixed loopback ports: run it inside a network
// namespace of its own, as the end-to-end tests do:
//   unshare -n bash -c 'ip link set lo up && node bench/playback.js'
import { readFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { launchApp, startStandinForTests } from "../tests/e2e/harness.js";
import { ANIME } from "../tests/standin/data.js";
import {
  ACCELERATION, EXE, GST_REGISTRY, ROOT, argValue, buildBench, buildFloor, ensureDisplayAndBus, fmt,
  median, processTree, roundRatios, sleep, spread,
} from "./common.js";

await ensureDisplayAndBus();

const runs = Number(argValue("--runs", "5"));
const modes = argValue("--modes", "off,forced").split(",").filter(Boolean);
for (const mode of modes) if (!(mode in ACCELERATION)) throw new Error(`unknown mode ${mode}`);
// Title 4 has no saved position: the watch button starts episode 1 at 0 s,
// and its only sources are Kodik's, whose best is the HLS stream.
const TITLE = ANIME.find((a) => a.id === 4).titles.russian;
const WINDOW_START_S = 5;
const WINDOW_MS = 10_000;
const PLAIN_PORT = 47851;
// The plain page's segments come over TLS from an origin of their own, as the
// client's come from the media host: same certificate, same trust.
const PLAIN_MEDIA_PORT = 47852;
const CLOCK_TICKS = 100;
const LOADING_PAGE_MS = 500;
// The e2e harness forces compositing on for its screenshots; the benchmark
// takes none and sets the mode itself, the same for both sides.
const NO_MODE = { WEBKIT_FORCE_COMPOSITING_MODE: undefined, WEBKIT_DISABLE_COMPOSITING_MODE: undefined };
const modeEnv = (mode) => ({ ...NO_MODE, ...ACCELERATION[mode] });

process.env.VELMORA_CERT_DIR ??= path.join(ROOT, "build-e2e/certs");
buildBench();
const FLOOR = buildFloor();

// ---------------------------------------------------------------------------
// CPU time of a process tree, in seconds, from /proc/<pid>/stat (utime + stime),
// by role: the launched program, its web process, its network process.
function roleOf(comm) {
  if (comm.startsWith("WebKitWebProces")) return "web";
  if (comm.startsWith("WebKitNetwork")) return "network";
  if (comm.startsWith("WebKitGPU")) return "gpu";
  return "host";
}

function statSeconds(file) {
  const s = readFileSync(file, "utf8");
  const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) / CLOCK_TICKS;
}

// The web process's main thread runs the page's scripts, style, layout and
// painting; its other threads decode and feed the media.
function cpuByRole(procs) {
  const out = { total: 0 };
  for (const { pid, comm } of procs) {
    try {
      const seconds = statSeconds(`/proc/${pid}/stat`);
      const role = roleOf(comm);
      out[role] = (out[role] ?? 0) + seconds;
      out.total += seconds;
      if (role === "web") out.webMain = (out.webMain ?? 0) + statSeconds(`/proc/${pid}/task/${pid}/stat`);
    } catch {
      // gone in the meantime
    }
  }
  return out;
}

/** CPU seconds the tree spends while `wait` runs (processes alive at the start), by role. */
async function cpuOver(rootPid, wait) {
  const procs = processTree(rootPid);
  const before = cpuByRole(procs);
  await wait();
  const after = cpuByRole(procs);
  return Object.fromEntries(Object.keys(after).map((k) => [k, after[k] - (before[k] ?? 0)]));
}

// ---------------------------------------------------------------------------
// Marks taken inside either page, in ms from its own start (the click, or
// navigation start): the video's first events, its first decoded frame, and
// the requests made on the way (resource timing).
const MARKS = `
const markVideo = (v, bench, t0) => {
  const now = () => performance.now() - t0;
  // The seeking and waiting marks show a start that waited (a seek that did
  // not complete at once, a video without data at its position).
  for (const type of ["loadstart", "loadedmetadata", "loadeddata", "playing", "seeking", "seeked", "waiting"]) {
    v.addEventListener(type, () => { bench.marks[type] ??= now(); }, { once: true });
  }
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    const r = v.getBoundingClientRect();
    bench.size = [window.innerWidth, window.innerHeight, Math.round(r.width), Math.round(r.height)];
    bench.requests = performance.getEntriesByType("resource")
      .filter((e) => e.startTime >= t0)
      .map((e) => [e.name.replace(/^[a-z]+:\\/\\/[^/]*\\//, "").replace(/\\?.*/, "").split("/").slice(-2).join("/"),
        Math.round(e.startTime - t0), Math.round(e.responseEnd - t0)]);
    bench.resolve?.();
  };
  // The first decoded frame as the video reports it; without accelerated
  // compositing this web view never calls it back, and the first time update
  // past 0 (playing, position advancing) is the mark in both programs.
  const frame = () => {
    bench.marks.frame ??= now();
    if (bench.marks.advancing !== undefined) finish();
  };
  if (v.requestVideoFrameCallback) v.requestVideoFrameCallback(frame);
  const advancing = () => {
    if (!(v.currentTime > 0)) return;
    v.removeEventListener("timeupdate", advancing);
    bench.marks.advancing = now();
    if (bench.marks.frame !== undefined) finish();
    else setTimeout(finish, 2000);
  };
  v.addEventListener("timeupdate", advancing);
};
`;

// The executable, driven through WebDriver against the stand-in.
const ARM = `
${MARKS}
const bench = window.__bench = { marks: {} };
bench.done = new Promise((resolve) => { bench.resolve = resolve; });
// A real click through WebDriver follows (a user gesture, as the video's
// sound needs); its time is taken when the page sees it.
document.querySelector(".watch_button").addEventListener("click", () => {
  bench.t0 = performance.now();
  new MutationObserver((_, o) => {
    const v = document.querySelector(".video_container video");
    if (!v) return;
    o.disconnect();
    bench.marks.player = performance.now() - bench.t0;
    markVideo(v, bench, bench.t0);
  }).observe(document.body, { childList: true, subtree: true });
}, { capture: true, once: true });
`;

// Waits inside the page (no polling through the driver while the player starts).
const AWAIT_FRAME = `
const done = arguments[arguments.length - 1];
const bench = window.__bench;
const timer = setTimeout(() => {
  const v = document.querySelector(".video_container video");
  done({ failed: true, marks: bench.marks, state: v && [v.currentTime, v.readyState, v.paused, v.networkState] });
}, 20000);
bench.done.then(() => {
  clearTimeout(timer);
  done({ marks: bench.marks, size: bench.size, requests: bench.requests });
});
`;

/** The video's own first-frame callback when it came, else the first time update past 0. */
function firstFrame(marks) {
  return marks.frame !== undefined ? { firstFrame: marks.frame, by: "frame callback" }
    : { firstFrame: marks.advancing, by: "first time update past 0" };
}

async function exeOnce(control, mode) {
  await control.reset();
  const app = await launchApp({ binary: EXE, env: { GST_REGISTRY, ...modeEnv(mode) } });
  const { session } = app;
  try {
    await session.waitForSelector(".auth_container", 20000);
    const { accessToken, refreshToken } = await control.tokens();
    await app.signIn(accessToken, refreshToken);
    await session.waitForSelector(".index-block-content-element-info-title", 20000);
    await session.execute(
      `[...document.querySelectorAll('.index-block-content-element-info-title')]
         .find((t) => t.textContent === arguments[0]).parentElement.click();`,
      TITLE,
    );
    await session.waitForSelector(".watch_button", 10000);
    // The label settles once the saved position is known (none for this title).
    await control.wait({ host: "api", method: "GET", path: "episodes/saves/anime/4" });
    await sleep(300);
    await session.execute(ARM);
    await session.click(".watch_button");
    const seen = await session.executeAsync(AWAIT_FRAME);
    if (seen.failed) throw new Error(`the executable showed no frame within 20 s: ${JSON.stringify(seen)}`);
    for (let i = 0; ; i++) {
      const state = await session.execute(
        "const v = document.querySelector('.video_container video'); return [v.currentTime, v.readyState, v.paused]");
      if (state[0] >= WINDOW_START_S) break;
      if (i > 150) throw new Error(`the executable's video stopped at ${JSON.stringify(state)}`);
      await sleep(200);
    }
    const [exePid] = processTree(app.driver.proc.child.pid)
      .filter((p) => p.ppid === app.driver.proc.child.pid)
      .map((p) => p.pid);
    const from = await session.execute("return document.querySelector('.video_container video').currentTime");
    const cpu = await cpuOver(exePid, () => sleep(WINDOW_MS));
    const to = await session.execute("return document.querySelector('.video_container video').currentTime");
    return { ...firstFrame(seen.marks), marks: seen.marks, size: seen.size, requests: seen.requests, cpu, played: to - from };
  } finally {
    await app.quit();
  }
}

// ---------------------------------------------------------------------------
// The plain page: hls.js with its defaults, the same UMD build, the video at
// the size the executable's has. Nothing starts before a real click on its
// button (the time is taken when the page sees it, as in the executable);
// the segments come over TLS from another origin, as the client's do.
const plainPage = (width, height) => `<!doctype html>
<html><head><meta charset="utf-8"><style>html,body{margin:0;background:#000;overflow:hidden}
video{position:absolute;left:0;top:0;width:${width}px;height:${height}px}
#play{position:absolute;left:10px;top:10px;z-index:1}</style></head>
<body><video id="v" autoplay></video><button id="play">play</button>
<script>
${MARKS}
const v = document.getElementById("v");
const bench = { marks: {} };
const report = (body) => fetch("/result", { method: "POST", body: JSON.stringify(body) });
bench.resolve = () => report({ key: "frame", marks: bench.marks, size: bench.size, requests: bench.requests });
const check = () => {
  if (v.currentTime >= ${WINDOW_START_S}) { v.removeEventListener("timeupdate", check); report({ key: "window", at: v.currentTime }); }
};
v.addEventListener("timeupdate", check);
</script>
<script src="/hls.min.js"></script>
<script>
document.getElementById("play").addEventListener("click", () => {
  const t0 = performance.now();
  markVideo(v, bench, t0);
  const hls = new Hls();
  hls.loadSource("https://127.0.0.1:${PLAIN_MEDIA_PORT}/video/hls/index.m3u8");
  hls.attachMedia(v);
  v.volume = 0.75;
  v.play().catch(() => {});
}, { once: true });
report({ key: "ready" });
</script></body></html>`;

const HLS_BUILD = path.join(ROOT, "node_modules/hls.js/dist/hls.min.js");
const MEDIA = path.join(ROOT, "tests/standin/media");

function mediaFile(pathname) {
  const m = /^\/video\/(hls\/[\w.-]+)$/.exec(pathname);
  const file = m && path.join(MEDIA, m[1]);
  return file && existsSync(file) ? file : null;
}

function startPlainServer() {
  const waiters = new Map();
  let size = [1024, 650];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/result") {
      let text = "";
      req.on("data", (d) => (text += d));
      req.on("end", () => {
        const body = JSON.parse(text);
        waiters.get(body.key)?.(body);
        res.writeHead(204).end();
      });
      return;
    }
    let body;
    let type;
    if (url.pathname === "/plain.html") [body, type] = [plainPage(...size), "text/html; charset=utf-8"];
    else if (url.pathname === "/hls.min.js") [body, type] = [readFileSync(HLS_BUILD), "text/javascript"];
    else return res.writeHead(404).end();
    res.writeHead(200, { "content-type": type, "cache-control": "no-store" }).end(body);
  });
  const certDir = process.env.VELMORA_CERT_DIR;
  const media = https.createServer(
    { cert: readFileSync(path.join(certDir, "server.crt")), key: readFileSync(path.join(certDir, "server.key")) },
    (req, res) => {
      const file = mediaFile(new URL(req.url, "https://127.0.0.1").pathname);
      if (!file) return res.writeHead(404).end();
      const type = file.endsWith(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
      res.writeHead(200, { "content-type": type, "cache-control": "no-store", "access-control-allow-origin": "*" });
      res.end(readFileSync(file));
    },
  );
  const listen = (srv, port) => new Promise((resolve) => srv.listen(port, "127.0.0.1", resolve));
  return Promise.all([listen(server, PLAIN_PORT), listen(media, PLAIN_MEDIA_PORT)]).then(() => ({
    setVideoSize(width, height) {
      size = [width, height];
    },
    next(key, timeoutMs = 15000) {
      return new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error(`plain page: no ${key} within ${timeoutMs} ms`)), timeoutMs);
        waiters.set(key, (value) => {
          clearTimeout(timer);
          waiters.delete(key);
          ok(value);
        });
      });
    },
    close: () => Promise.all([new Promise((r) => server.close(r)), new Promise((r) => media.close(r))]),
  }));
}

// The floor program shows the plain page, driven through WebDriver like the
// executable, so that both are started by the same kind of click.
async function plainOnce(server, mode) {
  const work = mkdtempSync(path.join(tmpdir(), "velmora-plain-"));
  const ready = server.next("ready", 20000);
  const app = await launchApp({
    binary: FLOOR,
    browserName: "floor",
    args: ["--automation", `http://127.0.0.1:${PLAIN_PORT}/plain.html`, work],
    env: { GST_REGISTRY, ...modeEnv(mode) },
  });
  try {
    await ready;
    await sleep(300);
    const frame = server.next("frame", 20000);
    const windowStart = server.next("window", 30000);
    // Left waiting when no frame comes; its time-out must not end the script.
    windowStart.catch(() => {});
    await app.session.click("#play");
    const seen = await frame;
    await windowStart;
    const [pid] = processTree(app.driver.proc.child.pid)
      .filter((p) => p.ppid === app.driver.proc.child.pid)
      .map((p) => p.pid);
    const cpu = await cpuOver(pid, () => sleep(WINDOW_MS));
    return { ...firstFrame(seen.marks), marks: seen.marks, size: seen.size, requests: seen.requests, cpu };
  } finally {
    await app.quit();
    rmSync(work, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------
const col = (list, key) => list.map((x) => x[key]);
const cpuCol = (list, role) => list.map((x) => x.cpu[role] ?? 0);

function timeline(list) {
  const keys = [...new Set(list.flatMap((x) => Object.keys(x.marks)))];
  return keys
    .map((k) => [k, median(list.map((x) => x.marks[k]).filter((v) => v !== undefined))])
    .sort((a, b) => a[1] - b[1])
    .map(([k, v]) => `${k} ${Math.round(v)}`)
    .join(", ");
}

// A seek that took longer than a normal one here (50–200 ms) by far: the
// web view left it hanging until something set the position again.
const HUNG_SEEK_MS = 500;
function hungSeek(run) {
  const { seeking, seeked } = run.marks;
  return seeking !== undefined && (seeked === undefined || seeked - seeking > HUNG_SEEK_MS);
}

function report(mode, exe, page) {
  const ff = (l) => median(col(l, "firstFrame"));
  const cpu = (l) => median(cpuCol(l, "total"));
  // Each round's ratio pairs the exe's start with the plain page's of the same round.
  const afterLoading = (l) => col(l, "firstFrame").map((t) => t - LOADING_PAGE_MS);
  console.log(`\nDrawing mode "${mode}": ${runs} runs each (medians)`);
  const by = [...new Set([...exe, ...page].map((x) => x.by))].join(" / ");
  console.log(`  first frame (${by}): exe (click → frame) ${fmt(ff(exe))} ms, plain page (click → frame) ` +
    `${fmt(ff(page))} ms, ratio ${fmt(ff(exe) / ff(page), 2)} (rounds ${spread(roundRatios(col(exe, "firstFrame"), col(page, "firstFrame")))})`);
  // Every page switch of the client passes through its 500 ms loading page;
  // the plain page has none. The target is on the time without it.
  console.log(`    the exe's time after its ${LOADING_PAGE_MS} ms loading page: ${fmt(ff(exe) - LOADING_PAGE_MS)} ms, ` +
    `against the plain page ${fmt((ff(exe) - LOADING_PAGE_MS) / ff(page), 2)} (rounds ${spread(roundRatios(afterLoading(exe), col(page, "firstFrame")))}; target ≤ 1.2)`);
  // Both players jump the test stream's start gap with a seek; this web view
  // now and then leaves such a seek hanging. The client's watchdog sets it
  // again after a second; the plain page, without one, never starts, and such
  // a start is tried again (see the count at the end). Like for like is
  // therefore also shown over the starts whose seek completed at once.
  const completed = (l) => l.filter((x) => !hungSeek(x));
  const [exeDone, pageDone] = [completed(exe), completed(page)];
  const neither = (_, i) => i < Math.min(exe.length, page.length) && !hungSeek(exe[i]) && !hungSeek(page[i]);
  if (exeDone.length && pageDone.length) {
    console.log(`    over the starts whose seek did not hang (exe ${exeDone.length} of ${exe.length}, plain page ` +
      `${pageDone.length} of ${page.length}): exe ${fmt(ff(exeDone) - LOADING_PAGE_MS)} ms after the loading page, ` +
      `plain page ${fmt(ff(pageDone))} ms, ${fmt((ff(exeDone) - LOADING_PAGE_MS) / ff(pageDone), 2)} ` +
      `(rounds where neither hung ${spread(roundRatios(afterLoading(exe.filter(neither)), col(page.filter(neither), "firstFrame")))})`);
  }
  console.log(`  CPU per 10 s of playback: exe ${fmt(cpu(exe), 2)} s, plain page ${fmt(cpu(page), 2)} s, ` +
    `ratio ${fmt(cpu(exe) / cpu(page), 2)} (rounds ${spread(roundRatios(cpuCol(exe, "total"), cpuCol(page, "total")))}; target ≤ 1.1)`);
  for (const [name, list] of [["exe", exe], ["page", page]]) {
    const roles = ["host", "web", "webMain", "network", "gpu"].filter((r) => list.some((x) => x.cpu[r] !== undefined));
    const label = (r) => (r === "webMain" ? "(its main thread" : r);
    const close = (r) => (r === "webMain" ? ")" : "");
    console.log(`    ${name} by process: ${roles.map((r) => `${label(r)} ${fmt(median(cpuCol(list, r)), 2)}${close(r)}`).join(", ")}`);
  }
  console.log(`  exe played ${fmt(median(col(exe, "played")), 2)} s of video in each 10 s window`);
  console.log(`  viewport and video (w h, w h): exe ${JSON.stringify(exe[0]?.size)}, page ${JSON.stringify(page[0]?.size)}`);
  console.log(`  exe timeline (ms from the click): ${timeline(exe)}`);
  console.log(`  page timeline (ms from the click): ${timeline(page)}`);
  // Every run's own timeline, so that a slow start shows where it waited.
  for (const [i, run] of exe.entries()) console.log(`    exe run ${i + 1}: ${timeline([run])}`);
  for (const [i, run] of page.entries()) console.log(`    page run ${i + 1}: ${timeline([run])}`);
  console.log(`  exe requests of the last run [name, start, end]: ${JSON.stringify(exe.at(-1)?.requests)}`);
  console.log(`  page requests of the last run: ${JSON.stringify(page.at(-1)?.requests)}`);
  console.log(`  samples [first frame ms, CPU s]: exe ${JSON.stringify(exe.map((x) => [Math.round(x.firstFrame), +x.cpu.total.toFixed(2)]))}, ` +
    `page ${JSON.stringify(page.map((x) => [Math.round(x.firstFrame), +x.cpu.total.toFixed(2)]))}`);
}

const { standin, control } = await startStandinForTests();
const plain = await startPlainServer();
const results = [];
const stalls = {};
try {
  // A start that never shows a frame (seen now and then on the plain page,
  // which has no recovery of its own) is counted and tried again, so that one
  // stall neither ends the whole run nor enters a median.
  const attempt = async (name, once) => {
    for (let tries = 1; ; tries++) {
      try {
        return await once();
      } catch (error) {
        stalls[name] = (stalls[name] ?? 0) + 1;
        process.stderr.write(`${name}: ${error instanceof Error ? error.message : error}; trying again\n`);
        if (tries === 3) throw error;
      }
    }
  };
  for (const mode of modes) {
    const exe = [];
    const page = [];
    // One unrecorded round of each warms the page cache and the media stack;
    // the executable's video size is then given to the plain page.
    const warm = await attempt("exe", () => exeOnce(control, mode));
    if (warm.size) plain.setVideoSize(warm.size[2], warm.size[3]);
    await attempt("page", () => plainOnce(plain, mode));
    for (let i = 0; i < runs; i++) {
      const pair = i % 2 ? [["page", () => plainOnce(plain, mode)], ["exe", () => exeOnce(control, mode)]]
        : [["exe", () => exeOnce(control, mode)], ["page", () => plainOnce(plain, mode)]];
      for (const [name, once] of pair) (name === "exe" ? exe : page).push(await attempt(name, once));
      process.stderr.write(`${mode}: run ${i + 1}/${runs}\n`);
    }
    results.push([mode, exe, page]);
  }
} finally {
  await plain.close();
  await standin.close();
}

console.log(`\nPlayback of the 30 s HLS stream`);
for (const [mode, exe, page] of results) report(mode, exe, page);
console.log(`Starts that showed no frame and were tried again: exe ${stalls.exe ?? 0}, plain page ${stalls.page ?? 0}`);
