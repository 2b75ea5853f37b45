// End-to-end harness: the real executable in a real window under Xvfb and a
// D-Bus session, driven through WebKitWebDriver, with fresh per-user folders
// for every launch. The suite itself runs inside xvfb-run + dbus-run-session
// (see scripts/test.sh).
import { spawn } from "node:child_process";
import { after, before, beforeEach } from "node:test";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, existsSync, writeFileSync, statSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const E2E_BINARY = process.env.VELMORA_E2E_BINARY ?? path.join(ROOT, "build-e2e/velmora");
export const PROD_BINARY = process.env.VELMORA_BINARY ?? path.join(ROOT, "build/velmora");
export const ARTIFACTS = process.env.VELMORA_ARTIFACTS ?? path.join(ROOT, "artifacts");
export const IDENTIFIER = "net.velmora.papp";

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

/**
 * How long one WebDriver command may take; the driver's own script limit is
 * 30 s. VELMORA_E2E_COMMAND_TIMEOUT_MS sets another limit (the harness's own
 * test of a command without an answer waits less than a minute).
 */
function commandTimeoutMs() {
  return Number(process.env.VELMORA_E2E_COMMAND_TIMEOUT_MS) || 60_000;
}

export async function waitFor(what, fn, { timeout = 15000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      // A page that did not answer one command answers no later one either.
      if (e?.noAnswer) throw e;
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Every temporary folder this process made. They hold web storage and host
// files, tokens included, so none outlives the run: a launch removes its own
// when it quits, and whatever a test made itself goes when the process ends.
const temporaryFolders = new Set();

// A web process of a window that just ended can still be writing into the
// folder; what cannot go yet is tried again when the process ends.
export function removeTemporaryFolder(folder, { last = false } = {}) {
  try {
    rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
    temporaryFolders.delete(folder);
  } catch (error) {
    if (last) console.error(`could not remove ${folder}: ${error.message}`);
  }
}

function removeAllTemporaryFolders() {
  for (const folder of [...temporaryFolders]) removeTemporaryFolder(folder, { last: true });
}
process.on("exit", removeAllTemporaryFolders);
// A run stopped from outside still cleans up. The test runner has a handler
// of its own that reports and ends the run; anything else ends here, as the
// signal would have.
for (const [signal, code] of [["SIGINT", 130], ["SIGTERM", 143]]) {
  process.once(signal, () => {
    removeAllTemporaryFolders();
    if (process.listenerCount(signal) === 0) process.exit(code);
  });
}

// A temporary folder that is removed with the rest (see above).
export function temporaryFolder(prefix = "velmora-e2e-") {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  temporaryFolders.add(folder);
  return folder;
}

// Fresh XDG folders: nothing of one test's web storage or host files leaks into another.
export function freshEnv(extra = {}) {
  const base = temporaryFolder();
  const dirs = {
    XDG_DATA_HOME: path.join(base, "data"),
    XDG_CACHE_HOME: path.join(base, "cache"),
    XDG_RUNTIME_DIR: path.join(base, "runtime"),
    XDG_CONFIG_HOME: path.join(base, "config"),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  // Without a GPU (as here) the client draws without compositing, and then
  // WebDriver's screenshot can wait for ever on some pages; the tests turn
  // compositing back on through WebKit's own switch, which the client obeys.
  // render.test.js runs without it.
  const compositing = { WEBKIT_FORCE_COMPOSITING_MODE: "1" };
  return { base, env: { ...process.env, ...dirs, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", ...compositing, ...extra } };
}

export function hostFilePath(env, name) {
  return path.join(env.XDG_DATA_HOME, IDENTIFIER, "cache", name);
}

export function readHostFile(env, name) {
  const p = hostFilePath(env, name);
  return existsSync(p) ? readFileSync(p, "utf8") : null;
}

export function hostFileMode(env, name) {
  return statSync(hostFilePath(env, name)).mode & 0o777;
}

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG (what the driver's
// screenshots are): {width, height, rgb(x, y) -> [r, g, b]}.
export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG");
  let width = 0, height = 0, depth = 0, colour = 0, interlace = 0;
  const idat = [];
  for (let at = 8; at < buf.length; ) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString("ascii", at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      [depth, colour] = [data[8], data[9]];
      interlace = data[12];
    } else if (type === "IDAT") idat.push(data);
    at += 12 + len;
  }
  if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) {
    throw new Error(`unsupported PNG: depth ${depth}, colour type ${colour}, interlace ${interlace}`);
  }
  const bpp = colour === 6 ? 4 : 3;
  const stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? px[y * stride + i - bpp] : 0;
      const b = y > 0 ? px[(y - 1) * stride + i] : 0;
      const c = i >= bpp && y > 0 ? px[(y - 1) * stride + i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + i] = v & 0xff;
    }
  }
  return {
    width,
    height,
    rgb(x, y) {
      const o = y * stride + x * bpp;
      return [px[o], px[o + 1], px[o + 2]];
    },
  };
}

// The pixels of a screenshot inside a CSS-pixel rectangle (device pixel ratio 1).
export function pixelsIn(png, { x, y, width, height }) {
  const out = [];
  for (let j = Math.max(0, Math.floor(y)); j < Math.min(png.height, Math.ceil(y + height)); j++) {
    for (let i = Math.max(0, Math.floor(x)); i < Math.min(png.width, Math.ceil(x + width)); i++) out.push(png.rgb(i, j));
  }
  return out;
}

export const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

// Runs a command to its end; resolves {code, stdout, stderr}.
export function runToEnd(cmd, args, { env, timeout = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${cmd} ${args.join(" ")} did not end within ${timeout} ms`));
    }, timeout);
    child.on("error", reject);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// A process whose output is collected, with a way to wait for a line.
export class Proc {
  constructor(cmd, args, opts) {
    this.out = "";
    this.err = "";
    this.child = spawn(cmd, args, { ...opts, stdio: ["ignore", "pipe", "pipe"] });
    this.child.stdout.on("data", (d) => (this.out += d));
    this.child.stderr.on("data", (d) => (this.err += d));
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
  }
  waitForOutput(text, timeout = 15000) {
    return waitFor(`output ${JSON.stringify(text)}`, () => this.out.includes(text) || this.err.includes(text), {
      timeout,
    });
  }
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

// ---------------------------------------------------------------------------
// Plain W3C WebDriver calls against WebKitWebDriver.
export class Session {
  /** `onNoAnswer(command)` keeps what shows why a command got no answer, and says where. */
  constructor(base, id, { onNoAnswer } = {}) {
    this.base = base;
    this.id = id;
    this.onNoAnswer = onNoAnswer;
    this.noAnswerKept = null;
  }
  async cmd(method, route, body) {
    // A command the driver never answers fails here, not at the file's time
    // limit, and what hangs is looked at before anything ends it.
    const limit = commandTimeoutMs();
    const res = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(limit),
    }).catch(async (error) => {
      if (error.name !== "TimeoutError") throw new Error(`WebDriver ${method} ${route}: ${error}`);
      // Commands that wait together share one look.
      this.noAnswerKept ??= this.onNoAnswer?.(`${method} ${route}`) ?? Promise.resolve("");
      const kept = await this.noAnswerKept;
      const failure = new Error(`WebDriver ${method} ${route}: no answer within ${limit} ms${kept ? `; ${kept}` : ""}`);
      failure.noAnswer = true;
      throw failure;
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`WebDriver ${method} ${route}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  execute(script, ...args) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }
  // `script` receives its arguments and a `done` callback as the last one.
  executeAsync(script, ...args) {
    return this.cmd("POST", "/execute/async", { script, args });
  }
  // The element's reference as the driver returned it ({<web element key>: id}).
  findRef(css) {
    return this.cmd("POST", "/element", { using: "css selector", value: css });
  }
  async find(css) {
    return Object.values(await this.findRef(css))[0];
  }
  async exists(css) {
    return this.execute("return document.querySelector(arguments[0]) !== null", css);
  }
  waitForSelector(css, timeout) {
    return waitFor(`selector ${css}`, () => this.exists(css), { timeout });
  }
  waitForText(text, timeout) {
    return waitFor(`text ${JSON.stringify(text)}`, () => this.execute("return document.body.innerText.includes(arguments[0])", text), {
      timeout,
    });
  }
  async click(css) {
    const el = await this.find(css);
    return this.cmd("POST", `/element/${el}/click`, {});
  }
  async type(css, text) {
    const el = await this.find(css);
    await this.cmd("POST", `/element/${el}/clear`, {});
    return this.cmd("POST", `/element/${el}/value`, { text });
  }
  // A real pointer press through the window system (right button: 2).
  async pointerClick(css, button = 0) {
    const origin = await this.findRef(css);
    await this.cmd("POST", "/actions", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin, x: 0, y: 0 },
          { type: "pointerDown", button },
          { type: "pointerUp", button },
        ],
      }],
    });
    return this.cmd("DELETE", "/actions");
  }
  async hover(css) {
    const origin = await this.findRef(css);
    await this.cmd("POST", "/actions", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin, x: 0, y: 0 }],
      }],
    });
  }
  // Moves the pointer off the navigation strip, which stays unfolded under it
  // after a click there, and waits until the strip has folded.
  async pointerAway() {
    await this.hover(".index-block");
    await waitFor("the folded navigation", () =>
      this.execute("return getComputedStyle(document.querySelector('.navigation')).width === '50px'"));
  }
  localStorage() {
    return this.execute("return Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]))");
  }
  windowRect() {
    return this.cmd("GET", "/window/rect");
  }
  // Screenshots can be a frame stale: let two animation frames pass first.
  async screenshot(name) {
    await this.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
    const png = await this.cmd("GET", "/screenshot");
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, `${name}.png`);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }
  // The screenshot, saved as above and decoded for pixel checks.
  async screenshotPixels(name) {
    return decodePng(readFileSync(await this.screenshot(name)));
  }
  // An element's box in CSS pixels of the viewport.
  rect(css) {
    return this.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height}", css);
  }
  async invoke(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__velmoraPost(cmd, args).then(
         (value) => done({ ok: true, value }),
         (e) => done({ ok: false, error: e instanceof Error ? e.message : String(e) }));`,
      cmd,
      args,
    );
  }
}

export async function startDriver(env) {
  const port = await freePort();
  const proc = new Proc("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env });
  const base = `http://127.0.0.1:${port}`;
  await waitFor("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok, { timeout: 10000 });
  return { base, proc };
}

// The loopback stand-in for the service, in this process, on the fixed ports
// the e2e build points at. `control` drives its scenarios and reads its log.
export async function startStandinForTests() {
  const { startStandin } = await import("../standin/server.js");
  const { createControlClient } = await import("../standin/control-client.js");
  const certDir = process.env.VELMORA_CERT_DIR ?? path.join(ROOT, "build-e2e/certs");
  const updateKey = process.env.VELMORA_UPDATE_KEY;
  const standin = await startStandin({ certDir, updateKey: updateKey && existsSync(updateKey) ? updateKey : undefined });
  return { standin, control: createControlClient() };
}

// The stand-in for every test of a file, reset before each one: the returned
// object's `control` and `standin` are there once the file's tests run.
export function useStandin() {
  const ctx = {};
  before(async () => Object.assign(ctx, await startStandinForTests()));
  after(async () => ctx.standin?.close());
  beforeEach(() => ctx.control.reset());
  return ctx;
}

/** Whether a process with this pid still exists. */
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export async function childPids(pid) {
  const { stdout } = await runToEnd("pgrep", ["-P", String(pid)]);
  return stdout.split("\n").filter(Boolean).map(Number);
}

// Every process below `root`, from the whole process table.
function descendantsOf(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    // The name in brackets may hold spaces and brackets; the state and the parent follow the last one.
    const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const found = [];
  for (let at = [root]; at.length; ) {
    at = at.flatMap((pid) => children.get(pid) ?? []);
    found.push(...at);
  }
  return found;
}

function commandName(pid) {
  try {
    return path.basename(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0]);
  } catch {
    return "";
  }
}

/** The client the driver started and its WebKit processes: [{pid, name}], the client first. */
export async function clientProcesses(driver) {
  const hosts = await childPids(driver.proc.child.pid);
  return hosts.flatMap((host) => [
    { pid: host, name: commandName(host) || "host" },
    ...descendantsOf(host)
      .map((pid) => ({ pid, name: commandName(pid) }))
      .filter(({ name }) => /^WebKit(Web|Network|GPU)Process$/.test(name)),
  ]);
}

// What a WebDriver command without an answer leaves for a person, taken while
// the client still hangs: every thread's stack of the host process and of its
// WebKit web and network processes, the X screen (the driver cannot take a
// screenshot now), and the client's output so far, which reaches us through
// the driver. Resolves with a line that names the folder and its files.
async function keepNoAnswerEvidence(driver, command) {
  const file = path.basename(process.argv[1] ?? "e2e", ".js");
  const folder = path.join(ARTIFACTS, `no-answer-${file}-${new Date().toISOString().replace(/[:.]/g, "-")}`);
  mkdirSync(folder, { recursive: true });
  const looked = await clientProcesses(driver).catch(() => []);
  const stacks = looked.map(async ({ pid, name }) => {
    const out = `${name}-${pid}.stacks.txt`;
    const gdb = ["-batch", "-nx", "-iex", "set debuginfod enabled off", "-p", String(pid), "-ex", "thread apply all bt"];
    const text = await runToEnd("gdb", gdb, { timeout: 90_000 }).then(
      ({ stdout, stderr }) => stdout + stderr,
      (error) => `gdb failed: ${error.message}\n`,
    );
    writeFileSync(path.join(folder, out), text);
    return out;
  });
  const screen = runToEnd("import", ["-window", "root", "-depth", "8", `PNG24:${path.join(folder, "screen.png")}`], { timeout: 30_000 }).then(
    ({ code, stderr }) => (code === 0 ? "screen.png" : `no screen.png (import: ${stderr.trim()})`),
    (error) => `no screen.png (${error.message})`,
  );
  const files = await Promise.all([...stacks, screen]);
  writeFileSync(path.join(folder, "client-output.log"),
    `no answer to ${command}\n== standard output\n${driver.proc.out}\n== standard error\n${driver.proc.err}`);
  files.push("client-output.log");
  if (!looked.length) files.push("no client process found to look at");
  const shown = folder.startsWith(ROOT + path.sep) ? path.relative(ROOT, folder) : folder;
  return `the client's stacks, screen and output are in ${shown}/: ${files.join(", ")}`;
}

// Ends processes the driver started, so that no window outlives its test.
export async function reap(pids) {
  const alive = (pid) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  for (const pid of pids) if (alive(pid)) process.kill(pid, "SIGTERM");
  await waitFor("the browser to end", () => pids.every((pid) => !alive(pid)), { timeout: 5000 }).catch(() => {
    for (const pid of pids) if (alive(pid)) process.kill(pid, "SIGKILL");
  });
}

// Launches the e2e executable through WebDriver with fresh folders.
// `pageLoadStrategy` "none" lets driver commands run before the page's load
// event, for pages whose subresources never finish (a host that never answers).
export async function launchApp({
  binary = E2E_BINARY, args = ["--automation"], browserName = "velmora", env: extraEnv = {}, fresh, pageLoadStrategy = "normal",
} = {}) {
  const f = fresh ?? freshEnv(extraEnv);
  const driver = await startDriver(f.env);
  const res = await fetch(`${driver.base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          browserName,
          pageLoadStrategy,
          "webkitgtk:browserOptions": { binary, args },
        },
      },
    }),
  });
  const json = await res.json();
  if (!res.ok) {
    await driver.proc.stop();
    throw new Error(`session not created: ${JSON.stringify(json.value)}\n${driver.proc.err}`);
  }
  const session = new Session(driver.base, json.value.sessionId, {
    onNoAnswer: (command) => keepNoAnswerEvidence(driver, command),
  });
  const app = {
    env: f.env,
    base: f.base,
    session,
    driver,
    // The first instance's standard output reaches us through the driver.
    output: () => driver.proc.out,
    secondLaunch: (args = [], opts = {}) => runToEnd(binary, args, { env: { ...f.env, ...opts.env } }),
    signIn: (access, refresh) =>
      runToEnd(binary, [`vmra://auth?access=${encodeURIComponent(access)}&refresh=${encodeURIComponent(refresh)}`], {
        env: f.env,
      }),
    readHostFile: (name) => readHostFile(f.env, name),
    async quit() {
      const browsers = await childPids(driver.proc.child.pid);
      try {
        await fetch(`${driver.base}/session/${session.id}`, { method: "DELETE", signal: AbortSignal.timeout(10_000) });
      } catch {
        // the app may already be gone
      }
      await driver.proc.stop();
      await reap(browsers);
      // A web process that ended under a test gets a line in the file's log,
      // whatever the test checked: a test that fails because its page went
      // away then says why it went.
      for (const line of driver.proc.err.split("\n")) {
        if (line.includes("page: the web process ended")) console.log(`the client said: ${line.trim()}`);
      }
      // Folders a test handed in are the test's: it may launch again on them.
      if (!fresh) removeTemporaryFolder(f.base);
    },
  };
  const ready = pageLoadStrategy === "normal" ? "document.readyState === 'complete'" : "document.readyState !== 'loading'";
  await waitFor("the page", () => session.execute(`return ${ready}`));
  return app;
}

// Launches the executable directly (no WebDriver), for window-manager level checks.
export function launchDirect({ binary = PROD_BINARY, args = [], env }) {
  return new Proc(binary, args, { env });
}

// X11 helpers (x11-utils): find our top-level window and read its properties.
export async function findWindow(title = "velmora", { env, timeout = 15000 } = {}) {
  return waitFor(`window "${title}"`, async () => {
    const { stdout } = await runToEnd("xwininfo", ["-root", "-tree"], { env });
    const line = stdout.split("\n").find((l) => l.includes(`"${title}"`) && isRealWindow(l));
    return line ? line.trim().split(/\s+/)[0] : null;
  }, { timeout });
}

export async function windowInfo(id, env) {
  const [{ stdout: info }, { stdout: props }] = await Promise.all([
    runToEnd("xwininfo", ["-id", id], { env }),
    runToEnd("xprop", ["-id", id], { env }),
  ]);
  const num = (re) => Number((info.match(re) ?? [])[1]);
  return { width: num(/Width:\s+(\d+)/), height: num(/Height:\s+(\d+)/), info, props };
}

// GTK also names its tiny client-leader window after the title; only a
// window of real size counts.
function isRealWindow(line) {
  const m = line.match(/(\d+)x(\d+)\+/);
  return m !== null && Number(m[1]) >= 100 && Number(m[2]) >= 100;
}

export function countWindows(title, stdout) {
  return stdout.split("\n").filter((l) => l.includes(`"${title}"`) && isRealWindow(l)).length;
}

// The ids of the real-size windows with this title that process `pid` owns.
export async function windowsOf(pid, title, env) {
  const { stdout } = await runToEnd("xwininfo", ["-root", "-tree"], { env });
  const ids = stdout
    .split("\n")
    .filter((l) => l.includes(`"${title}"`) && isRealWindow(l))
    .map((l) => l.trim().split(/\s+/)[0]);
  const owned = [];
  for (const id of ids) {
    const { stdout: prop } = await runToEnd("xprop", ["-id", id, "_NET_WM_PID"], { env });
    if (Number((prop.match(/= (\d+)/) ?? [])[1]) === pid) owned.push(id);
  }
  return owned;
}
