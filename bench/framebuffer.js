// The first pixel on the screen: the virtual display the benchmarks start
// keeps its screen in an XWD file (Xvfb -fbdir), and a small watcher
// (bench/pixelwatch.c) scans that file in place for a colour that only the
// page's own content draws. This times what a user sees, which in composited
// drawing comes well after the page's own first-paint ping.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, fstatSync, openSync, readSync } from "node:fs";
import { endianness } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

// Rows read per poll: every fourth. The smallest thing watched for, the
// logo's star, has its exact colour on seven or more rows in a row in every
// contender (fewer pixels without compositing, where it is drawn scaled), so
// no step of four misses it.
const ROW_STEP = 4;
// Between two polls: the resolution of the times, at a small share of a core.
const INTERVAL_US = 3000;

const XWD_VERSION = 7;
const Z_PIXMAP = 2;
const TRUE_COLOR = 4;
const DIRECT_COLOR = 5;
const XWD_COLOR_BYTES = 12;
const LSB_FIRST = 0;

/**
 * The layout of the screen in an XWD file, from its header: where the pixels
 * start, the size, the bytes per line, and how a 32-bit pixel holds red,
 * green and blue. Throws on anything this watcher cannot read.
 */
export function readXwdLayout(file) {
  const fd = openSync(file, "r");
  const head = Buffer.alloc(100);
  let size;
  try {
    if (readSync(fd, head, 0, 100, 0) !== 100) throw new Error(`${file}: shorter than an XWD header`);
    size = fstatSync(fd).size;
  } finally {
    closeSync(fd);
  }
  // XWD headers are big-endian by convention; a writer that did not swap is
  // recognised by the version field.
  const big = head.readUInt32BE(4) === XWD_VERSION;
  if (!big && head.readUInt32LE(4) !== XWD_VERSION) throw new Error(`${file}: not an XWD file of version ${XWD_VERSION}`);
  const field = (n) => (big ? head.readUInt32BE(n * 4) : head.readUInt32LE(n * 4));
  const layout = {
    format: field(2),
    width: field(4),
    height: field(5),
    byteOrder: field(7),
    bitsPerPixel: field(11),
    bytesPerLine: field(12),
    visualClass: field(13),
    masks: { r: field(14), g: field(15), b: field(16) },
    offset: field(0) + field(19) * XWD_COLOR_BYTES,
  };
  const problem =
    layout.format !== Z_PIXMAP
      ? "not a Z pixmap"
      : layout.bitsPerPixel !== 32
        ? `${layout.bitsPerPixel} bits per pixel, not 32`
        : layout.visualClass !== TRUE_COLOR && layout.visualClass !== DIRECT_COLOR
          ? `visual class ${layout.visualClass}, not true or direct colour`
          : Object.values(layout.masks).some((m) => ![0xff, 0xff00, 0xff0000, 0xff000000].includes(m))
            ? "colour masks are not whole bytes"
            : layout.width * 4 > layout.bytesPerLine
              ? "lines are shorter than their pixels"
              : layout.offset + layout.bytesPerLine * layout.height > size
                ? `the file holds ${size} bytes, fewer than the header describes`
                : null;
  if (problem) throw new Error(`${file}: cannot watch this screen: ${problem}`);
  return layout;
}

/**
 * The 32-bit value and mask that a pixel of colour `hex` ("#rrggbb") has when
 * it is loaded in this machine's byte order from a screen of `layout`: the
 * masks say where each channel sits in the pixel, the byte order how the
 * pixel lies in memory. The fourth byte is padding and is masked out.
 */
export function pixelMatch(layout, hex) {
  const v = parseInt(hex.replace(/^#/, ""), 16);
  // A whole-byte mask's lowest set bit is the channel's unit.
  const unit = (mask) => (mask & -mask) >>> 0;
  const { r, g, b } = layout.masks;
  let value = ((v >> 16) & 255) * unit(r) + ((v >> 8) & 255) * unit(g) + (v & 255) * unit(b);
  let mask = (layout.masks.r | layout.masks.g | layout.masks.b) >>> 0;
  if ((layout.byteOrder === LSB_FIRST) !== (endianness() === "LE")) {
    const swap = (x) => {
      const b = Buffer.alloc(4);
      b.writeUInt32BE(x);
      return b.readUInt32LE(0);
    };
    value = swap(value);
    mask = swap(mask);
  }
  return { value, mask };
}

export function buildPixelWatch(buildDir) {
  const out = path.join(buildDir, "pixelwatch");
  execFileSync("cc", ["-O2", "-Wall", "-Wextra", "-Werror", "-o", out, fileURLToPath(new URL("pixelwatch.c", import.meta.url))], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  return out;
}

/**
 * Starts the watcher on the screen file and returns its commands:
 * `firstPixel(hex, timeoutMs)` resolves with the time (process.hrtime
 * nanoseconds) the colour first shows, `gone(hex, timeoutMs)` once no pixel of
 * it is left, `cost()` the watcher's CPU time against the time it polled, and
 * `close()`. One command at a time.
 */
export async function startPixelWatch(binary, screenFile) {
  const layout = readXwdLayout(screenFile);
  const child = spawn(
    binary,
    [screenFile, layout.offset, layout.width, layout.height, layout.bytesPerLine, ROW_STEP, INTERVAL_US].map(String),
    { stdio: ["pipe", "pipe", "pipe"] },
  );
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr += d;
  });
  const lines = readline.createInterface({ input: child.stdout });
  let pending = null;
  let ended = null;
  lines.on("line", (line) => {
    const p = pending;
    pending = null;
    p?.resolve(line.split(" "));
  });
  child.on("exit", (code, signal) => {
    ended = new Error(`the pixel watcher ended (${signal ?? code}): ${stderr.trim()}`);
    pending?.reject(ended);
    pending = null;
  });
  const ask = (command) => {
    if (ended) return Promise.reject(ended);
    if (pending) return Promise.reject(new Error("the pixel watcher is busy"));
    return new Promise((resolve, reject) => {
      pending = { resolve, reject };
      child.stdin.write(`${command}\n`);
    });
  };
  // Both sides must read one clock, or every first pixel would be off.
  const before = process.hrtime.bigint();
  const [, theirs] = await ask("now");
  const after = process.hrtime.bigint();
  if (BigInt(theirs) < before || BigInt(theirs) > after) {
    child.kill();
    throw new Error("the pixel watcher's clock is not process.hrtime's");
  }

  let polledNs = 0;
  let cpuNs = 0;
  const command = (verb, hex, timeoutMs) => {
    const { value, mask } = pixelMatch(layout, hex);
    return ask(`${verb} ${value} ${mask} ${timeoutMs}`);
  };
  return {
    layout,
    async firstPixel(hex, timeoutMs = 30000) {
      const started = process.hrtime.bigint();
      const answer = await command("watch", hex, timeoutMs);
      polledNs += Number(process.hrtime.bigint() - started);
      if (answer[0] === "found") {
        cpuNs += Number(answer[6]);
        return { at: BigInt(answer[1]), slackNs: Number(answer[2]), x: Number(answer[3]), y: Number(answer[4]) };
      }
      if (answer[0] === "early") throw new Error(`${hex} was on the screen (at ${answer[1]},${answer[2]}) before the launch`);
      if (answer[0] === "timeout") {
        cpuNs += Number(answer[2]);
        throw new Error(`no pixel of ${hex} on the screen within ${timeoutMs} ms`);
      }
      throw new Error(`the pixel watcher answered "${answer.join(" ")}"`);
    },
    async gone(hex, timeoutMs = 5000) {
      const answer = await command("gone", hex, timeoutMs);
      if (answer[0] !== "gone") throw new Error(`${hex} still on the screen after ${timeoutMs} ms`);
    },
    // Ends a firstPixel() whose launch failed, and waits until it has.
    async cancel(pixel) {
      if (pending && !ended) child.stdin.write("stop\n");
      await pixel.catch(() => {});
    },
    cost: () => ({ cpuNs, polledNs }),
    close() {
      child.stdin.end();
      return new Promise((resolve) => (ended ? resolve() : child.once("exit", resolve)));
    },
  };
}

// What the watching cost: the watcher's CPU time against the time it polled.
export function watchCostLine({ cpuNs, polledNs }) {
  const share = polledNs > 0 ? (100 * cpuNs) / polledNs : NaN;
  return `  (first pixel: every ${INTERVAL_US / 1000} ms every ${ROW_STEP}th row of the screen; the watch used ${(cpuNs / 1e6).toFixed(0)} ms of CPU in ${(polledNs / 1e9).toFixed(1)} s of polling, ${Number.isFinite(share) ? share.toFixed(1) : "n/a"} % of one core)`;
}
