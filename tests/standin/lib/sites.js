// The hosts the web view loads directly: media pictures and the test video, the
// image proxy, the web sites and the web-font service.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { ANIME, ME, HOST, PORTS } from "../data.js";
import { png, colourFor } from "./png.js";
import { keyedStreams } from "./keyed.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const MEDIA_DIR = path.resolve(here, "../media");
const require = createRequire(import.meta.url);

const VIDEO_TYPES = {
  ".m3u8": "application/vnd.apple.mpegurl",
  ".ts": "video/mp2t",
  ".mp4": "video/mp4",
  ".key": "application/octet-stream",
};

// A picture of the media host by its path (without the leading "/"), or null.
function mediaPicture(state, p) {
  const seg = p.split("/").map((x) => { try { return decodeURIComponent(x); } catch { return x; } });
  if (seg[0] !== "media") return null;
  if (seg[1] === "user" && seg.length === 4 && seg[3] === "60") {
    const up = state.data.uploads.avatar;
    if (up && seg[2] === ME.username) return { type: up.contentType, data: up.data };
    return { type: "image/png", data: png(60, 60, colourFor(seg[2]), { stripe: true }) };
  }
  if (seg[1] === "userbanner" && seg.length === 3) {
    const up = state.data.uploads.banner;
    if (up && seg[2] === ME.username) return { type: up.contentType, data: up.data };
    return { type: "image/png", data: png(400, 100, colourFor("banner:" + seg[2]), { stripe: true }) };
  }
  const poster = /^(\d+)(-wide)?\.png$/.exec(seg[2] ?? "");
  if (seg[1] === "posters" && seg.length === 3 && poster) {
    const a = ANIME.find((x) => x.id === Number(poster[1]));
    if (!a) return null;
    return { type: "image/png", data: poster[2] ? png(160, 90, a.color) : png(90, 120, a.color) };
  }
  if (seg[1] === "episodes" && seg.length === 4 && /^\d+\.png$/.test(seg[3])) {
    return { type: "image/png", data: png(160, 90, colourFor(`episode:${seg[2]}:${seg[3]}`), { stripe: true }) };
  }
  return null;
}

export function mediaHandler(state) {
  const generated = keyedStreams(MEDIA_DIR);
  return (ctx) => {
    if (ctx.method !== "GET" && ctx.method !== "HEAD") return;
    const made = /^video\/([\w-]+)\/([\w.-]+)$/.exec(ctx.path);
    const stream = made && generated(made[1], made[2]);
    if (stream) return ctx.media(stream.data, stream.type);
    // A file of media/ or of one of its stream folders (hls/, hls-aes/, hls-audio/).
    const video = /^video\/((?:[\w-]+\/)?[\w.-]+)$/.exec(ctx.path);
    if (video) {
      const type = VIDEO_TYPES[path.extname(video[1])];
      if (type) return ctx.file(path.join(MEDIA_DIR, video[1]), type);
      return;
    }
    const pic = mediaPicture(state, ctx.path);
    if (pic) ctx.send(200, pic.data, pic.type, { "Cache-Control": "no-store" });
  };
}

// "<poster URL without https://>" after the proxy's base: the same picture the
// media host serves, so the tint computed through the proxy is the poster's.
export function imageProxyHandler(state) {
  const mediaHost = `${HOST}:${PORTS.media}/`;
  return (ctx) => {
    if (ctx.method !== "GET") return;
    const target = ctx.path.replace(/^https?:\/\/?/, "");
    if (!target.startsWith(mediaHost)) return ctx.json(404, { error: "unknown image" });
    const pic = mediaPicture(state, target.slice(mediaHost.length));
    if (pic) ctx.send(200, pic.data, pic.type);
  };
}

const escapeHtml = (t) => t.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

export function websiteHandler(siteName) {
  return (ctx) => {
    if (ctx.method !== "GET") return;
    const page = "/" + ctx.path;
    const html = `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Velmora</title></head>` +
      `<body><h1>${escapeHtml(siteName)}</h1><p id="page">${escapeHtml(page)}</p></body></html>`;
    ctx.send(200, html, "text/html; charset=utf-8");
  };
}

function fontCss() {
  const symbolsDir = path.dirname(require.resolve("material-symbols/package.json"));
  const openSansDir = path.dirname(require.resolve("@fontsource/open-sans/package.json"));
  const symbols = fs.readFileSync(path.join(symbolsDir, "rounded.css"), "utf8")
    .replace(/url\("?\.\/(material-symbols-rounded\.woff2)"?\)/g, "url(/files/$1)");
  const sheets = [];
  for (const w of [300, 400, 500, 600, 700, 800]) {
    for (const suffix of ["", "-italic"]) {
      sheets.push(fs.readFileSync(path.join(openSansDir, `${w}${suffix}.css`), "utf8"));
    }
  }
  const openSans = sheets.join("\n").replace(/url\(\.\/files\//g, "url(/files/open-sans/");
  return { symbols, openSans, symbolsDir, openSansDir };
}

export function fontsHandler() {
  const css = fontCss();
  return (ctx) => {
    if (ctx.method !== "GET") return;
    if (ctx.path === "css2") {
      const families = [].concat(ctx.query.family ?? []).map((f) => f.split(":")[0].trim());
      if (families.length === 0) return ctx.json(400, { error: "missing family" });
      const parts = [];
      for (const f of families) {
        if (f === "Material Symbols Rounded") parts.push(css.symbols);
        else if (f === "Open Sans") parts.push(css.openSans);
        else return ctx.json(400, { error: `unknown family "${f}"` });
      }
      return ctx.send(200, parts.join("\n"), "text/css; charset=utf-8");
    }
    if (ctx.path === "files/material-symbols-rounded.woff2") {
      return ctx.file(path.join(css.symbolsDir, "material-symbols-rounded.woff2"), "font/woff2");
    }
    const m = /^files\/open-sans\/(open-sans-[\w-]+\.(woff2?))$/.exec(ctx.path);
    if (m) return ctx.file(path.join(css.openSansDir, "files", m[1]), `font/${m[2]}`);
  };
}
