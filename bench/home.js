#!/usr/bin/env node
// The signed-in home page: cold start from exec to the first card picture, and
// the total PSS of the process tree 5 s after it, for the client's executable,
// the floor program, MiniBrowser and Chromium in app mode. Two times per
// launch: "first paint", when the page pings two frames after the first card
// picture has loaded, and "first pixel", when the screen (the virtual
// display's framebuffer) first shows a card picture: every picture is one
// plain colour that nothing else on the screen has. The ratios and targets use
// the first pixel. All show the same four blocks from the same lists: the
// executable reads them from its host files (present before the start, with
// the sign-in in its web storage), the floor program from its folder through
// its own bridge; the browsers, which have no host, get a small bridge
// stand-in in their copy of the page that reads the same files from the page
// server. The pictures come from the page server too, and nothing answers the
// service's hosts, so every contender paints from the files and no answer
// replaces them.
//
//   node bench/home.js [--runs N] [--settle MS] [--only key,key]
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import {
  ACCELERATION, BUILD, CONTENDERS, EXE, PING_PORT, argValue, clientMode, onlyVariants, ratioLine, tableBudgetLines, buildBench, buildFloor, copyDist, ensureChromium, ensureDisplayAndBus, fmt,
  freshFolders, launch, median, ms, processTree, pssKb, screenFile, sleep, stop, timeRow,
} from "./common.js";
import { buildPixelWatch, startPixelWatch, watchCostLine } from "./framebuffer.js";
import { launchApp } from "../tests/e2e/harness.js";
import { ANIME, ME } from "../tests/standin/data.js";
import { png } from "../tests/standin/lib/png.js";

await ensureDisplayAndBus({ framebuffer: true });

// Every card picture's one colour: no part of the client's pages, no window
// frame, toolbar or blank page has it.
const CARD_COLOUR = "#21e0b4";

const runs = Number(argValue("--runs", "5"));
const settle = Number(argValue("--settle", "5000"));
const embed = buildBench();
const dist = copyDist();
const chromium = ensureChromium();
// The floor: the least GTK + WebKitGTK program that answers the page's file
// reads (bench/floor.c), loading the page from the page server with the files
// in a folder of its own.
const floor = buildFloor();
CONTENDERS.floor = {
  label: "floor program",
  cmd: () => floor,
  args: (f) => [`http://127.0.0.1:${PING_PORT}/floor.html`, path.join(f.base, "floor-files"), path.join(f.base, "floor-script.js")],
};

// Compared like for like: every WebKit contender draws in the client's own
// mode for this machine (without a GPU render node: no compositing), set
// through WebKit's own switch. Extra rows, in no ratio: the floor program and
// MiniBrowser in WebKit's composited default, and every WebKit one with Skia
// drawing on the CPU (a measurement only: the client's own setting is not
// changed). In composited mode the card ping comes before the first pixel.
const mode = clientMode();
const MODE_ENV = ACCELERATION[mode];
const CPU_DRAWING = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" };
const variants = onlyVariants([
  { key: "velmora", name: "velmora", label: "velmora (exe)", env: {} },
  { key: "floor", name: "floor", label: "floor program", env: MODE_ENV },
  { key: "minibrowser", name: "minibrowser", label: "MiniBrowser", env: MODE_ENV },
  ...(chromium ? [{ key: "chromium", name: "chromium", label: CONTENDERS.chromium.label, env: {} }] : []),
  { key: "velmora-cpu", name: "velmora", label: "velmora, CPU drawing (extra)", env: CPU_DRAWING, extra: true },
  { key: "floor-cpu", name: "floor", label: "floor, CPU drawing (extra)", env: { ...MODE_ENV, ...CPU_DRAWING }, extra: true },
  { key: "floor-default", name: "floor", label: "floor, WebKit default (extra)", env: {}, extra: true },
  { key: "minibrowser-default", name: "minibrowser", label: "MiniBrowser, default (extra)", env: {}, extra: true },
]);
if (!chromium) console.log("Chromium is not installed and could not be installed: its comparison is left out.");

const PAGE = `http://127.0.0.1:${PING_PORT}`;
const IDENTIFIER = "net.velmora.papp";

// The four blocks' lists as the service would send them, with the pictures on the page server.
const BLOCKS = [
  (a) => a.in_rotate,
  (a) => a.uhd,
  (a) => a.score >= 7 && a.status === "ongoing" && a.kind === "tv",
  (a) => a.score >= 9,
].map((selects) =>
  ANIME.filter(selects).slice(0, 15).map((a) => ({
    ...a,
    poster: `${PAGE}/media/posters/${a.id}.png`,
    horizontal_poster: a.horizontal_poster === "" ? "" : `${PAGE}/media/posters/${a.id}-wide.png`,
  })),
);
const HOST_FILES = {
  ...Object.fromEntries(BLOCKS.map((list, n) => [`home_${n}.json`, JSON.stringify(list, null, 2)])),
  "userinfo.json": JSON.stringify({ id: ME.id, username: ME.username, level: ME.level }, null, 2),
};
const TOKENS = { access: "bench-access", refresh: "bench-refresh", refreshTime: String(Date.now()) };

// The browsers' copy of the page: tokens in web storage and a bridge that
// reads host files from the page server and refuses everything else, as a
// host without those services would.
writeFileSync(
  path.join(dist, "bench-host.js"),
  `for (const [k, v] of Object.entries(${JSON.stringify(TOKENS)})) localStorage.setItem(k, v);
window.__velmoraPost = (cmd, args) => {
  if (cmd === "read_json") {
    return fetch("/files/" + encodeURIComponent(args.filename)).then((r) =>
      r.ok ? r.text() : Promise.reject(new Error("Файл не найден")));
  }
  if (cmd === "write_json") return Promise.resolve(null);
  return Promise.reject(new Error("not available here"));
};
`,
);
// The floor program's copy: the same tokens, and the page's calls go to the
// floor's own message handler, which answers them as the client's host does.
writeFileSync(
  path.join(dist, "bench-floor.js"),
  `for (const [k, v] of Object.entries(${JSON.stringify(TOKENS)})) localStorage.setItem(k, v);
window.__velmoraPost = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args });
`,
);
const indexFile = path.join(dist, "index.html");
const page = readFileSync(indexFile, "utf8");
writeFileSync(indexFile, page.replace("<head>", '<head>\n    <script src="/bench-host.js"></script>'));
writeFileSync(path.join(dist, "floor.html"), page.replace("<head>", '<head>\n    <script src="/bench-floor.js"></script>'));

const pictures = { wide: png(160, 90, CARD_COLOUR), tall: png(90, 120, CARD_COLOUR) };
function picture(file) {
  const m = /^(\d+)(-wide)?\.png$/.exec(file);
  if (!m || !ANIME.some((a) => a.id === Number(m[1]))) return null;
  return m[2] ? pictures.wide : pictures.tall;
}

// Serves the page, the host files, the pictures and the card-paint ping.
let waiter = null;
let firstFrame = null;
const server = http.createServer((req, res) => {
  const url = new URL(req.url, PAGE);
  const send = (status, type, body) => {
    res.writeHead(status, { "content-type": type, "cache-control": "no-store", "access-control-allow-origin": "*" });
    res.end(body);
  };
  if (url.pathname === "/painted-card") {
    const at = process.hrtime.bigint();
    send(204, "text/plain", "");
    const w = waiter;
    waiter = null;
    w?.(at);
    return;
  }
  if (url.pathname === "/painted") {
    firstFrame ??= process.hrtime.bigint();
    return send(204, "text/plain", "");
  }
  if (url.pathname.startsWith("/files/")) {
    const text = HOST_FILES[decodeURIComponent(url.pathname.slice(7))];
    return text === undefined ? send(404, "text/plain", "Файл не найден") : send(200, "application/json", text);
  }
  if (url.pathname.startsWith("/media/posters/")) {
    const pic = picture(url.pathname.slice(15));
    return pic ? send(200, "image/png", pic) : send(404, "text/plain", "no picture");
  }
  const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname).replace(/^\/+/, "");
  const file = path.resolve(dist, rel);
  if (!file.startsWith(dist + path.sep) || !existsSync(file)) return send(404, "text/plain", "not found");
  const ext = path.extname(file);
  const type = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" }[ext];
  send(200, `${type ?? "application/octet-stream"}; charset=utf-8`, readFileSync(file));
});
await new Promise((resolve, reject) => {
  server.once("error", reject);
  server.listen(PING_PORT, "127.0.0.1", resolve);
});
function nextCardPaint(timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      waiter = null;
      reject(new Error(`no card-paint ping within ${timeoutMs} ms`));
    }, timeoutMs);
    waiter = (at) => {
      clearTimeout(timer);
      resolve(at);
    };
  });
}

// The executable's signed-in user folder, made once: its web storage gets the
// tokens through WebDriver (the web view keeps it on disk), its cache folder
// the host files. Each run starts from a copy, with an empty disk cache.
async function signedInTemplate() {
  const template = freshFolders();
  const app = await launchApp({ binary: EXE, fresh: { base: template.base, env: { ...process.env, ...template.dirs, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1" } } });
  try {
    await app.session.execute(
      "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);",
      TOKENS,
    );
  } finally {
    await app.quit();
  }
  const cache = path.join(template.dirs.XDG_DATA_HOME, IDENTIFIER, "cache");
  mkdirSync(cache, { recursive: true, mode: 0o700 });
  for (const [name, text] of Object.entries(HOST_FILES)) writeFileSync(path.join(cache, name), text, { mode: 0o600 });
  rmSync(path.join(cache, "local-storage.json"), { force: true });
  return template;
}

function foldersFor(name, template) {
  const f = freshFolders();
  if (name === "floor") {
    const files = path.join(f.base, "floor-files");
    mkdirSync(files, { recursive: true });
    for (const [file, text] of Object.entries(HOST_FILES)) writeFileSync(path.join(files, file), text);
    writeFileSync(path.join(f.base, "floor-script.js"), "");
  }
  if (name === "velmora") {
    rmSync(f.dirs.XDG_DATA_HOME, { recursive: true, force: true });
    cpSync(template.dirs.XDG_DATA_HOME, f.dirs.XDG_DATA_HOME, { recursive: true });
  }
  return f;
}

async function once(v, template, { memory }) {
  // The last launch's window must have left the screen, or its pictures
  // would count as this one's.
  if (!memory) await watcher.gone(CARD_COLOUR);
  const paint = nextCardPaint();
  const pixel = memory ? null : watcher.firstPixel(CARD_COLOUR, 30000);
  firstFrame = null;
  const run = launch(v.name, { folders: foldersFor(v.name, template), extraEnv: v.env });
  try {
    const [at, shown] = await Promise.all([paint, pixel]);
    const startup = ms(at - run.t0);
    const frame = firstFrame === null ? NaN : ms(firstFrame - run.t0);
    if (!memory) return { startup, frame, pixel: ms(shown.at - run.t0) };
    await sleep(settle);
    const pss = processTree(run.child.pid).map((p) => pssKb(p.pid)).filter((kb) => kb !== null);
    return { startup, pss: pss.reduce((s, kb) => s + kb, 0) };
  } catch (e) {
    if (pixel) await watcher.cancel(pixel);
    throw new Error(`${v.label}: ${e.message}\n${run.stderr().slice(-2000)}`, { cause: e });
  } finally {
    await stop(run);
  }
}

const keys = variants.map((v) => v.key);
const watcher = await startPixelWatch(buildPixelWatch(BUILD), screenFile());
const pixels = Object.fromEntries(keys.map((k) => [k, []]));
const startups = Object.fromEntries(keys.map((k) => [k, []]));
const frames = Object.fromEntries(keys.map((k) => [k, []]));
const memories = Object.fromEntries(keys.map((k) => [k, []]));
let template;
try {
  template = await signedInTemplate();
  // One unrecorded round first: every contender starts from a warm page cache.
  for (const v of variants) await once(v, template, { memory: false });
  for (let i = 0; i < runs; i++) {
    // The order rotates so that none of them always follows the same other.
    for (let k = 0; k < variants.length; k++) {
      const v = variants[(i + k) % variants.length];
      const sample = await once(v, template, { memory: false });
      startups[v.key].push(sample.startup);
      pixels[v.key].push(sample.pixel);
      frames[v.key].push(sample.frame);
      await sleep(300);
    }
    process.stderr.write(`start-up run ${i + 1}/${runs}\n`);
  }
  for (let i = 0; i < Math.min(runs, 3); i++) {
    for (const v of variants) {
      memories[v.key].push((await once(v, template, { memory: true })).pss);
      await sleep(300);
    }
    process.stderr.write(`memory run ${i + 1}\n`);
  }
} finally {
  await new Promise((r) => server.close(r));
  await watcher.close();
  if (template) rmSync(template.base, { recursive: true, force: true });
}

const label = (v) => v.label.padEnd(32);
console.log(`\nSigned-in home page, cold start to the first card picture, ${runs} runs (ms; first paint: the page's ping; first frame: of the signed-in page):`);
for (const v of variants) console.log(`${timeRow(v.label, pixels[v.key], startups[v.key])}   first frame ${fmt(median(frames[v.key])).padStart(7)}`);
console.log(watchCostLine(watcher.cost()));
console.log(`Total PSS of the process tree ${settle} ms after that paint, median of ${memories.velmora.length} (MiB):`);
for (const v of variants) console.log(`  ${label(v)} ${fmt(median(memories[v.key]) / 1024).padStart(7)}`);
const startupOf = (k) => pixels[k];
const pssOf = (k) => memories[k];
console.log("Ratios, like for like (all in the client's mode; start-up by the first pixel); each round's own ratio as min–median–max:");
console.log(ratioLine("start-up exe / floor", startupOf("velmora"), startupOf("floor"), "1.05"));
console.log(ratioLine("start-up exe / MiniBrowser", startupOf("velmora"), startupOf("minibrowser")));
if (chromium) console.log(ratioLine("start-up exe / Chromium", startupOf("velmora"), startupOf("chromium"), "1.0"));
console.log(ratioLine("PSS exe / floor", pssOf("velmora"), pssOf("floor"), "1.05"));
console.log(ratioLine("PSS exe / MiniBrowser", pssOf("velmora"), pssOf("minibrowser")));
if (chromium) console.log(ratioLine("PSS exe / Chromium", pssOf("velmora"), pssOf("chromium")));
console.log(`Embedded table: ${embed}`);
for (const line of tableBudgetLines(path.join(BUILD, "dist"))) console.log(line);
