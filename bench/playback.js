#!/usr/bin/env node
// Playback of the stand-in's 30 s HLS stream:
//  1. the time from the watch button's click to the first decoded video frame
//     in the executable, against a plain page that plays the same stream with
//     the same hls.js 1.5 build in MiniBrowser (navigation start to first frame);
//  2. the CPU time of each one's whole process tree over 10 s of playback.
//
//   node bench/playback.js [--runs N]
//
// The stand-in listens on fixed loopback ports: run it inside a network
// namespace of its own, as the end-to-end tests do:
//   unshare -n bash -c 'ip link set lo up && node bench/playback.js'
import { readFileSync, existsSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { launchApp, startStandinForTests } from "../tests/e2e/harness.js";
import { ANIME } from "../tests/standin/data.js";
import {
  EXE, GST_REGISTRY, MINIBROWSER, ROOT, argValue, buildBench, ensureDisplayAndBus, fmt, freshFolders, median, processTree,
  sleep, stop,
} from "./common.js";

ensureDisplayAndBus();

const runs = Number(argValue("--runs", "5"));
// Title 4 has no saved position: the watch button starts episode 1 at 0 s,
// and its only sources are Kodik's, whose best is the HLS stream.
const TITLE = ANIME.find((a) => a.id === 4).titles.russian;
const WINDOW_START_S = 5;
const WINDOW_MS = 10_000;
const PLAIN_PORT = 47851;
const CLOCK_TICKS = 100;

process.env.VELMORA_CERT_DIR ??= path.join(ROOT, "build-e2e/certs");
buildBench();

// ---------------------------------------------------------------------------
// CPU time of a process tree, in seconds, from /proc/<pid>/stat (utime + stime).
function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const s = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // gone in the meantime
    }
  }
  return ticks / CLOCK_TICKS;
}

/** CPU seconds the tree spends while `wait` runs (processes alive at the start). */
async function cpuOver(rootPid, wait) {
  const pids = processTree(rootPid).map((p) => p.pid);
  const before = cpuSeconds(pids);
  await wait();
  return cpuSeconds(pids) - before;
}

// ---------------------------------------------------------------------------
// The executable, driven through WebDriver against the stand-in.
const ARM_AND_CLICK = `
const [title] = arguments;
window.__bench = {};
const watch = (v) => {
  const frame = () => { window.__bench.frame ??= performance.now(); };
  if (v.requestVideoFrameCallback) v.requestVideoFrameCallback(frame);
  else v.addEventListener("timeupdate", () => v.currentTime > 0 && frame());
};
new MutationObserver((_, o) => {
  const v = document.querySelector(".video_container video");
  if (v) { o.disconnect(); watch(v); }
}).observe(document.body, { childList: true, subtree: true });
// A real click through WebDriver follows (a user gesture, as the video's
// sound needs); its time is taken when the page sees it.
document.querySelector(".watch_button").addEventListener("click", () => {
  window.__bench.click = performance.now();
}, { capture: true, once: true });
`;

async function exeOnce(control) {
  await control.reset();
  const app = await launchApp({ binary: EXE, env: { GST_REGISTRY } });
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
    await session.execute(ARM_AND_CLICK, TITLE);
    await session.click(".watch_button");
    let firstFrame;
    for (let i = 0; i < 300 && firstFrame === undefined; i++) {
      await sleep(20);
      const b = await session.execute("return window.__bench");
      if (b.frame !== undefined) firstFrame = b.frame - b.click;
    }
    if (firstFrame === undefined) throw new Error("the executable showed no frame within 6 s");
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
    return { firstFrame, cpu, played: to - from };
  } finally {
    await app.quit();
  }
}

// ---------------------------------------------------------------------------
// The plain page: hls.js with its defaults, the same UMD build, the same
// segments served from the page's own origin.
const PLAIN_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><style>html,body{margin:0;background:#000}video{width:100vw;height:100vh}</style></head>
<body><video id="v" autoplay></video>
<script src="/hls.light.min.js"></script>
<script>
const v = document.getElementById("v");
const report = (what, value) => fetch("/result?" + what + "=" + value, { method: "POST" });
v.requestVideoFrameCallback(() => report("frame", performance.now()));
const check = () => {
  if (v.currentTime >= ${WINDOW_START_S}) { v.removeEventListener("timeupdate", check); report("window", v.currentTime); }
};
v.addEventListener("timeupdate", check);
const hls = new Hls();
hls.loadSource("/video/hls/index.m3u8");
hls.attachMedia(v);
v.volume = 0.75;
v.play().catch(() => {});
</script></body></html>`;

const HLS_BUILD = path.join(ROOT, "node_modules/hls.js/dist/hls.light.min.js");
const MEDIA = path.join(ROOT, "tests/standin/media");

function startPlainServer() {
  const waiters = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/result") {
      for (const [key, value] of url.searchParams) waiters.get(key)?.(Number(value));
      res.writeHead(204).end();
      return;
    }
    let body;
    let type;
    if (url.pathname === "/plain.html") [body, type] = [PLAIN_PAGE, "text/html; charset=utf-8"];
    else if (url.pathname === "/hls.light.min.js") [body, type] = [readFileSync(HLS_BUILD), "text/javascript"];
    else {
      const m = /^\/video\/(hls\/[\w.-]+)$/.exec(url.pathname);
      const file = m && path.join(MEDIA, m[1]);
      if (!file || !existsSync(file)) return res.writeHead(404).end();
      body = readFileSync(file);
      type = file.endsWith(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
    }
    res.writeHead(200, { "content-type": type, "cache-control": "no-store" }).end(body);
  });
  return new Promise((resolve) =>
    server.listen(PLAIN_PORT, "127.0.0.1", () =>
      resolve({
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
        close: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

async function plainOnce(server) {
  const { spawn } = await import("node:child_process");
  const folders = freshFolders();
  const frame = server.next("frame");
  const windowStart = server.next("window", 30000);
  const child = spawn(MINIBROWSER, ["--autoplay-policy=allow", `http://127.0.0.1:${PLAIN_PORT}/plain.html`], {
    env: { ...process.env, ...folders.dirs, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", GST_REGISTRY },
    detached: true,
    stdio: "ignore",
  });
  const exited = new Promise((r) => child.on("exit", r));
  const run = { child, folders, exited };
  try {
    const firstFrame = await frame;
    await windowStart;
    const cpu = await cpuOver(child.pid, () => sleep(WINDOW_MS));
    return { firstFrame, cpu };
  } finally {
    await stop(run);
  }
}

// ---------------------------------------------------------------------------
const { standin, control } = await startStandinForTests();
const plain = await startPlainServer();
const exe = [];
const page = [];
try {
  // One unrecorded round of each warms the page cache and the media stack.
  await exeOnce(control);
  await plainOnce(plain);
  for (let i = 0; i < runs; i++) {
    const pair = i % 2 ? [["page", () => plainOnce(plain)], ["exe", () => exeOnce(control)]]
      : [["exe", () => exeOnce(control)], ["page", () => plainOnce(plain)]];
    for (const [name, once] of pair) (name === "exe" ? exe : page).push(await once());
    process.stderr.write(`run ${i + 1}/${runs}\n`);
  }
} finally {
  await plain.close();
  await standin.close();
}

const col = (list, key) => list.map((x) => x[key]);
console.log(`\nPlayback of the 30 s HLS stream, ${runs} runs each (medians):`);
console.log(`  first frame: exe (click → frame) ${fmt(median(col(exe, "firstFrame")))} ms, ` +
  `plain page (navigation → frame) ${fmt(median(col(page, "firstFrame")))} ms, ` +
  `ratio ${fmt(median(col(exe, "firstFrame")) / median(col(page, "firstFrame")), 2)} (target ≤ 1.2)`);
console.log(`  CPU per 10 s of playback: exe ${fmt(median(col(exe, "cpu")), 2)} s, ` +
  `plain page ${fmt(median(col(page, "cpu")), 2)} s, ` +
  `ratio ${fmt(median(col(exe, "cpu")) / median(col(page, "cpu")), 2)} (target ≤ 1.1)`);
console.log(`  exe played ${fmt(median(col(exe, "played")), 2)} s of video in each 10 s window`);
console.log(`  samples: exe ${JSON.stringify(exe.map((x) => [Math.round(x.firstFrame), +x.cpu.toFixed(2)]))}, ` +
  `page ${JSON.stringify(page.map((x) => [Math.round(x.firstFrame), +x.cpu.toFixed(2)]))}`);
