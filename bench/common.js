// Shared pieces of the on-demand benchmarks: the display and bus they run in,
// the benchmark build, the loopback page server that also receives the
// first-paint ping, the three contenders and their process trees.
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  closeSync, cpSync, existsSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync, writeFileSync,
} from "node:fs";
import http from "node:http";
import { availableParallelism, loadavg, constants as osConstants, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { constants as zlibConstants, brotliCompressSync } from "node:zlib";
import { freshEnv } from "../tests/e2e/harness.js";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const BUILD = path.join(ROOT, "build-bench");
export const EXE = path.join(BUILD, "velmora");
// Fixed, because the port is compiled into the page of the benchmark build.
export const PING_PORT = 47850;
export const PING_URL = `http://127.0.0.1:${PING_PORT}/painted`;
export const PAGE_URL = `http://127.0.0.1:${PING_PORT}/index.html`;
export const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const WIDTH = 1024;
const HEIGHT = 650;

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export function argValue(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// A private session bus always, so that no desktop instance of the client
// picks up our launches; a virtual display of our own when there is none, or
// when the script times the first pixel (`framebuffer`), which needs a screen
// it can read: Xvfb keeps it in a file (-fbdir) in memory, named to the inner
// run by VELMORA_BENCH_SCREEN. The outer run waits for the inner one, then
// ends the server and removes its folder, also after an interrupt.
export async function ensureDisplayAndBus({ framebuffer = false } = {}) {
  if (process.env.VELMORA_BENCH_INNER === "1") return;
  const self = [process.execPath, ...process.argv.slice(1)];
  const env = { ...process.env, VELMORA_BENCH_INNER: "1" };
  let display = null;
  if (framebuffer || !process.env.DISPLAY) {
    display = await startVirtualDisplay();
    Object.assign(env, display.env);
  }
  let status;
  process.stdout.write(`${loadLine("before")}\n`);
  try {
    // A process group of its own, so that a signal reaches the inner run too
    // (dbus-run-session passes none on) and not only the bus.
    const child = spawn("dbus-run-session", ["--", ...self], { stdio: "inherit", env, detached: true });
    const forward = (signal) => {
      try {
        process.kill(-child.pid, signal);
      } catch {
        // already gone
      }
    };
    for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, forward);
    status = await new Promise((resolve) => {
      child.on("error", () => resolve(1));
      child.on("exit", (code, signal) => resolve(code ?? (signal ? 128 + osConstants.signals[signal] : 1)));
    });
  } finally {
    await display?.stop();
  }
  // Figures are only worth comparing with the load they were measured under.
  process.stdout.write(`${loadLine("after")}\n`);
  process.exit(status);
}

/** The machine's load averages (1, 5 and 15 minutes) and its number of cores. */
export function loadLine(when) {
  const [one, five, fifteen] = loadavg().map((x) => x.toFixed(2));
  return `machine load ${when} the run: ${one} ${five} ${fifteen} (1, 5, 15 min), ${availableParallelism()} cores`;
}

// The screen size of every benchmark, as the end-to-end runs have it.
const SCREEN = "1920x1080x24";

// Xvfb on a free display number (it picks one and tells it on a pipe), with
// its screen in a fresh folder in /dev/shm and an authorization cookie of its
// own, as xvfb-run would set up.
async function startVirtualDisplay() {
  const dir = mkdtempSync(path.join("/dev/shm", "velmora-bench-screen-"));
  const auth = path.join(dir, "Xauthority");
  const cookie = randomBytes(16).toString("hex");
  let server = null;
  const stop = async () => {
    if (server && server.exitCode === null && server.signalCode === null) {
      const gone = new Promise((r) => server.once("exit", r));
      server.kill("SIGTERM");
      if ((await Promise.race([gone.then(() => true), sleep(3000).then(() => false)])) === false) {
        server.kill("SIGKILL");
        await gone;
      }
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    // The server reads every cookie in the file; clients look theirs up by
    // display. The cookie goes in on standard input, never on a command line.
    const addCookie = (display) =>
      execFileSync("xauth", ["-q", "-f", auth, "source", "-"], { input: `add ${display} . ${cookie}\n`, stdio: ["pipe", "ignore", "inherit"] });
    writeFileSync(auth, "", { mode: 0o600 });
    addCookie(":0");
    server = spawn(
      "Xvfb",
      ["-displayfd", "3", "-auth", auth, "-screen", "0", SCREEN, "-nolisten", "tcp", "-fbdir", dir],
      { stdio: ["ignore", "ignore", "pipe", "pipe"] },
    );
    let log = "";
    server.stderr.on("data", (d) => {
      if (log.length < 20000) log += d;
    });
    const number = await new Promise((resolve, reject) => {
      let text = "";
      const timer = setTimeout(() => reject(new Error(`Xvfb named no display within 10 s: ${log}`)), 10000);
      server.stdio[3].on("data", (d) => {
        text += d;
        if (text.includes("\n")) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      server.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb ended (${code}) before it named a display: ${log}`));
      });
      server.once("error", (e) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb could not be started (Debian's xvfb): ${e.message}`));
      });
    });
    addCookie(`:${number}`);
    const screen = path.join(dir, "Xvfb_screen0");
    return { env: { DISPLAY: `:${number}`, XAUTHORITY: auth, VELMORA_BENCH_SCREEN: screen }, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

// The screen file of the display ensureDisplayAndBus({ framebuffer: true }) started.
export function screenFile() {
  const file = process.env.VELMORA_BENCH_SCREEN;
  if (!file || !existsSync(file)) throw new Error("no screen file: run the script by itself, not under another display");
  return file;
}

// Configures and builds the benchmark variant (incremental), then returns the
// embedded table's size line.
export function buildBench() {
  const configure = [
    "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
    "-DVELMORA_E2E=ON", "-DVELMORA_TESTS=OFF", `-DVELMORA_BENCH_PING_URL=${PING_URL}`,
  ];
  process.stderr.write("building build-bench/ …\n");
  execFileSync("cmake", configure, { stdio: ["ignore", "ignore", "inherit"] });
  const out = execFileSync("cmake", ["--build", BUILD, "--target", "velmora", "-j", String(cpus())], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
  });
  return embedLine(out);
}

// The floor program of the bridge benchmark (bench/floor.c), built beside the
// benchmark variant with the compiler and the web view's own flags.
export function buildFloor() {
  const out = FLOOR;
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" });
  execFileSync("cc", ["-O2", "-o", out, path.join(ROOT, "bench/floor.c"), ...flags.trim().split(/\s+/)], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  return out;
}

function cpus() {
  return Math.max(1, Number(execFileSync("nproc", { encoding: "utf8" }).trim()) || 1);
}

// The generator prints its totals only when it runs; after a no-op build it
// is run once more into a scratch file to get the same line.
function embedLine(buildOutput) {
  const m = buildOutput.match(/embed_assets:[^\n]*/);
  if (m) return m[0];
  const scratch = mkdtempSync(path.join(tmpdir(), "velmora-bench-embed-"));
  try {
    const out = execFileSync(
      path.join(BUILD, "embed_assets"),
      [path.join(BUILD, "dist"), path.join(ROOT, "icons/32x32.png"), path.join(scratch, "table.cpp")],
      { encoding: "utf8" },
    );
    return (out.match(/embed_assets:[^\n]*/) ?? ["embed_assets: (no size line)"])[0];
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// The browsers load a copy of the very dist the executable embeds, so a
// rebuild during a run cannot change what they see.
export function copyDist() {
  const to = path.join(BUILD, "bench-dist");
  rmSync(to, { recursive: true, force: true });
  cpSync(path.join(BUILD, "dist"), to, { recursive: true });
  return to;
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

// Serves `dist` and turns each request for /painted into a resolved
// `nextPing()` promise carrying the arrival time.
export async function startPageServer(dist) {
  let waiter = null;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/painted") {
      const at = process.hrtime.bigint();
      res.writeHead(204, { "access-control-allow-origin": "*", "cache-control": "no-store" });
      res.end();
      if (waiter) {
        const w = waiter;
        waiter = null;
        w(at);
      }
      return;
    }
    const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname).replace(/^\/+/, "");
    const file = path.resolve(dist, rel);
    if (!file.startsWith(dist + path.sep) || !existsSync(file)) {
      res.writeHead(404, { "content-type": "text/plain" });
      res.end("not found");
      return;
    }
    res.writeHead(200, {
      "content-type": TYPES[path.extname(file)] ?? "application/octet-stream",
      "cache-control": "no-store",
    });
    res.end(readFileSync(file));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(PING_PORT, "127.0.0.1", resolve);
  });
  return {
    nextPing(timeoutMs = 30000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiter = null;
          reject(new Error(`no first-paint ping within ${timeoutMs} ms`));
        }, timeoutMs);
        waiter = (at) => {
          clearTimeout(timer);
          resolve(at);
        };
      });
    },
    close: () => new Promise((r) => server.close(r)),
  };
}

// Fresh per-user folders for every launch: no web storage, disk cache or
// browser profile survives from one run into the next.
export function freshFolders() {
  const { base, env } = freshEnv();
  const dirs = Object.fromEntries(
    ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"].map((k) => [k, env[k]]),
  );
  return { base, dirs, profile: path.join(base, "chromium-profile") };
}

export function chromiumPath() {
  for (const p of ["/usr/bin/chromium", "/usr/lib/chromium/chromium"]) if (existsSync(p)) return p;
  return null;
}

// Debian's package when it is missing and we may install it; null when it
// cannot be had, and the Chromium comparison is then left out.
export function ensureChromium() {
  let p = chromiumPath();
  if (p || process.getuid?.() !== 0) return p;
  process.stderr.write("installing Debian's chromium …\n");
  spawnSync("apt-get", ["install", "-y", "--no-install-recommends", "chromium"], {
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" },
  });
  p = chromiumPath();
  return p;
}

// Everything here stays on loopback: Chromium's own background traffic
// (updates, safe browsing, metrics, sync, DNS prefetch) is switched off.
function chromiumArgs(profile) {
  return [
    `--app=${PAGE_URL}`,
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-breakpad",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--safebrowsing-disable-auto-update",
    "--metrics-recording-only",
    "--no-pings",
    "--dns-prefetch-disable",
    "--password-store=basic",
    `--window-size=${WIDTH},${HEIGHT}`,
    `--user-data-dir=${profile}`,
  ];
}

export const FLOOR = path.join(BUILD, "floor");

export const CONTENDERS = {
  floor: { label: "floor program", cmd: () => FLOOR, args: (f) => [PAGE_URL, f.base] },
  velmora: { label: "velmora (exe)", cmd: () => EXE, args: () => [] },
  minibrowser: { label: "MiniBrowser", cmd: () => MINIBROWSER, args: () => [PAGE_URL] },
  chromium: { label: "Chromium --app", cmd: () => chromiumPath(), args: (f) => chromiumArgs(f.profile) },
};

// Launches one contender in a session of its own, so that its whole tree
// (including anything that double-forks away from its parent) can be found
// and ended by id afterwards.
// One GStreamer registry for every launch: with fresh cache folders each
// process would otherwise rebuild it, which MiniBrowser does at start-up.
export const GST_REGISTRY = path.join(BUILD, "gst-registry.bin");

// The hardware-acceleration variants, by WebKit's own environment overrides
// (which win over whatever policy the program sets).
export const ACCELERATION = {
  default: {},
  forced: { WEBKIT_FORCE_COMPOSITING_MODE: "1" },
  off: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
};

// The drawing mode the client picks on this machine, by the host's own rule:
// without a GPU render node it draws without accelerated compositing, unless
// one of WebKit's switches is set. Every contender of a comparison is run in
// this mode, so that the figures compare the programs' cost, not two ways of
// drawing.
export function clientMode(driFolder = "/dev/dri") {
  if (process.env.WEBKIT_DISABLE_COMPOSITING_MODE !== undefined) return "off";
  if (process.env.WEBKIT_FORCE_COMPOSITING_MODE !== undefined) return "forced";
  let hasRenderNode = false;
  try {
    hasRenderNode = readdirSync(driFolder).some((n) => n.startsWith("renderD"));
  } catch {
    // no such folder: no GPU
  }
  return hasRenderNode ? "forced" : "off";
}

/**
 * The contenders of the start-up and memory comparisons. The rows compared
 * with each other (`extra` unset) all draw in the client's own mode for this
 * machine (`mode`): the executable as it chooses, the floor program and
 * MiniBrowser switched to that mode, and Chromium when it is installed
 * (`chromium` is its path or null; it has no mode without compositing and
 * draws in software with --disable-gpu). The rows in the other mode follow,
 * marked `extra` and labelled with it: they are shown, never put into a ratio
 * against the first ones.
 */
export function comparisonVariants(chromium, mode = clientMode()) {
  const other = mode === "off" ? "forced" : "off";
  const tag = { off: "no compositing", forced: "composited" };
  const row = (key, name, label, m, extra) => ({ key, name, label, env: ACCELERATION[m], mode: m, extra });
  return [
    row("velmora", "velmora", "velmora (exe)", mode, false),
    row("floor", "floor", "floor program", mode, false),
    row("minibrowser", "minibrowser", "MiniBrowser", mode, false),
    ...(chromium ? [{ key: "chromium", name: "chromium", label: CONTENDERS.chromium.label, env: {}, mode: "software", extra: false }] : []),
    row(`velmora-${other}`, "velmora", `velmora, ${tag[other]} (extra)`, other, true),
    row(`floor-${other}`, "floor", `floor program, ${tag[other]} (extra)`, other, true),
    row(`minibrowser-${other}`, "minibrowser", `MiniBrowser, ${tag[other]} (extra)`, other, true),
  ];
}

// The embedded table's compressed size, split as the page loads it: the
// start-up part is index.html and every file it names (what the first screen
// fetches), the rest (the player's and the colour library's chunks, the icon)
// is fetched later or never. Each file is compressed as the embedding tool
// does it (Brotli, best quality, 4 MiB window), so the sum is the table's.
export const STARTUP_TABLE_BUDGET = 110_000;
// The whole table's budget was 180,000 with hls.js's light build; the full
// build (the audio-track controller, for separate audio renditions) added
// 26,803 bytes to the player's chunk, and the budget moved by that much. The
// fallback icon face (the icons the UI draws, for when the web-font service
// cannot be had, inside the stylesheet) added 5,319 bytes with its loading,
// and the budget moved by that much again.
export const WHOLE_TABLE_BUDGET = 212_122;
export function tableSplit(distDir) {
  const files = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else files.push(p);
    }
  };
  walk(distDir);
  const html = readFileSync(path.join(distDir, "index.html"), "utf8");
  const named = new Set(
    [...html.matchAll(/(?:src|href)="\/?([^"?#]+)"/g)].map((m) => path.join(distDir, decodeURIComponent(m[1]))),
  );
  named.add(path.join(distDir, "index.html"));
  let startup = 0;
  let whole = 0;
  for (const f of files) {
    const size = brotliCompressSync(readFileSync(f), {
      params: {
        [zlibConstants.BROTLI_PARAM_QUALITY]: zlibConstants.BROTLI_MAX_QUALITY,
        [zlibConstants.BROTLI_PARAM_LGWIN]: 22,
        [zlibConstants.BROTLI_PARAM_MODE]: zlibConstants.BROTLI_MODE_GENERIC,
      },
    }).length;
    whole += size;
    if (named.has(f)) startup += size;
  }
  return { startup, whole, files: files.length };
}

export function tableBudgetLines(distDir) {
  const t = tableSplit(distDir);
  const verdict = (n, budget) => `${n.toLocaleString("en")} bytes, ${n <= budget ? "within" : "OVER"} the ${budget.toLocaleString("en")}-byte budget`;
  return [
    `  start-up part (index.html and what it names): ${verdict(t.startup, STARTUP_TABLE_BUDGET)}`,
    `  whole table (${t.files} files):                 ${verdict(t.whole, WHOLE_TABLE_BUDGET)}`,
  ];
}

// `--only key,key` keeps those rows (for a quick interleaved pair on a busy
// machine); the ratios need the compared rows they name.
export function onlyVariants(variants) {
  const only = argValue("--only", "");
  if (!only) return variants;
  const keys = new Set(only.split(","));
  return variants.filter((v) => keys.has(v.key));
}

// One contender's start-up times for the report: the first pixel on the
// screen, which the ratios use, and the page's first-paint ping beside it.
export function timeRow(label, pixels, paints) {
  const n = (x) => fmt(x).padStart(7);
  return `  ${label.padEnd(40)} first pixel ${n(median(pixels))} (min ${n(Math.min(...pixels))}, max ${n(Math.max(...pixels))})   first paint ${n(median(paints))}`;
}

// Each round's own ratio, a[i] / b[i]: the contenders take turns within a
// round, so a slow spell of the machine falls on both sides of it.
export function roundRatios(a, b) {
  const n = Math.min(a?.length ?? 0, b?.length ?? 0);
  return Array.from({ length: n }, (_, i) => a[i] / b[i]).filter(Number.isFinite);
}

// A figure's spread over the rounds, "min–median–max".
export function spread(xs, digits = 2) {
  const finite = (xs ?? []).filter(Number.isFinite);
  if (finite.length === 0) return "n/a";
  return `${fmt(Math.min(...finite), digits)}–${fmt(median(finite), digits)}–${fmt(Math.max(...finite), digits)}`;
}

// The ratio of two medians for the report, like against like only, with the
// spread of the rounds' own ratios beside it. `a` and `b` hold one sample per
// round, in the order of the rounds.
export function ratioLine(label, a, b, target) {
  const ratio = median(a) / median(b);
  return `  ${label.padEnd(28)} ${fmt(ratio, 2)}   rounds ${spread(roundRatios(a, b))}${target ? `   (target ≤ ${target})` : ""}`;
}

export function launch(name, { extraEnv = {}, folders } = {}) {
  const c = CONTENDERS[name];
  const f = folders ?? freshFolders();
  const env = { ...process.env, ...f.dirs, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", GST_REGISTRY, ...extraEnv };
  const t0 = process.hrtime.bigint();
  const child = spawn(c.cmd(), c.args(f), { env, detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => {
    if (stderr.length < 20000) stderr += d;
  });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  child.on("error", () => {});
  return { name, child, t0, folders: f, exited, stderr: () => stderr };
}

function readStat(pid) {
  try {
    const s = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name may hold spaces and parentheses: fields start after the last ")".
    const close = s.lastIndexOf(")");
    const comm = s.slice(s.indexOf("(") + 1, close);
    const f = s.slice(close + 2).split(" ");
    return { pid, comm, ppid: Number(f[1]), sid: Number(f[3]) };
  } catch {
    return null;
  }
}

// The launched process, its descendants, and whatever still shares its session.
export function processTree(rootPid) {
  const all = readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map((d) => readStat(Number(d))).filter(Boolean);
  const byParent = new Map();
  for (const p of all) {
    if (!byParent.has(p.ppid)) byParent.set(p.ppid, []);
    byParent.get(p.ppid).push(p);
  }
  const found = new Map();
  const stack = all.filter((p) => p.pid === rootPid || p.sid === rootPid);
  while (stack.length) {
    const p = stack.pop();
    if (found.has(p.pid)) continue;
    found.set(p.pid, p);
    for (const c of byParent.get(p.pid) ?? []) stack.push(c);
  }
  return [...found.values()];
}

export function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return [];
  }
}

// kB of proportional set size; null when the process is gone or unreadable.
export function pssKb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)\s+kB/m);
    return m ? Number(m[1]) : null;
  } catch {
    return null;
  }
}

const PAGE = 4096;

// Adds the physical frames a process has resident to `into`, a Set, from
// /proc/PID/pagemap (as root; others see every frame as 0), so that a page
// shared by several processes of a tree counts once. False when unreadable.
export function addResidentFrames(pid, into) {
  let smaps;
  let fd;
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, "utf8");
    fd = openSync(`/proc/${pid}/pagemap`, "r");
  } catch {
    return false;
  }
  const CHUNK = 65536; // entries per read
  const buf = Buffer.alloc(CHUNK * 8);
  let seen = 0;
  let known = 0;
  try {
    let range = null;
    for (const line of smaps.split("\n")) {
      const m = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
      if (m) {
        range = [parseInt(m[1], 16) / PAGE, parseInt(m[2], 16) / PAGE];
        continue;
      }
      const rss = /^Rss:\s+(\d+) kB/.exec(line);
      if (!rss || !range || Number(rss[1]) === 0) continue;
      for (let page = range[0]; page < range[1]; page += CHUNK) {
        const n = Math.min(CHUNK, range[1] - page);
        const got = readSync(fd, buf, 0, n * 8, page * 8);
        for (let o = 0; o + 8 <= got; o += 8) {
          const high = buf.readUInt32LE(o + 4);
          if ((high & 0x80000000) === 0) continue; // not resident
          const frame = (high & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(o);
          seen++;
          if (frame === 0) continue;
          into.add(frame);
          known++;
        }
      }
      range = null;
    }
  } catch {
    return false;
  } finally {
    closeSync(fd);
  }
  return seen === 0 || known > 0;
}

// MiB of distinct resident pages of a set of processes: what the tree holds in
// memory, whatever else runs on the machine (PSS moves with the neighbours).
// NaN when the frame numbers cannot be read (not root).
export function distinctResidentMiB(pids) {
  const frames = new Set();
  for (const pid of pids) if (!addResidentFrames(pid, frames)) return NaN;
  return (frames.size * PAGE) / (1024 * 1024);
}

// Ends exactly the processes of this launch, by id, and waits for the
// launched one, so that the next launch starts on a quiet machine with the
// session-bus name free again.
export async function stop(run) {
  for (let round = 0; round < 5; round++) {
    const tree = processTree(run.child.pid);
    if (tree.length === 0) break;
    for (const p of tree) {
      try {
        process.kill(p.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    await sleep(50);
  }
  await Promise.race([run.exited, sleep(5000)]);
  rmSync(run.folders.base, { recursive: true, force: true });
}

export function median(xs) {
  const s = [...(xs ?? [])].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

export function percentile(xs, p) {
  const s = [...(xs ?? [])].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
}

export function ms(ns) {
  return Number(ns) / 1e6;
}

export function fmt(x, digits = 1) {
  return Number.isFinite(x) ? x.toFixed(digits) : "n/a";
}
