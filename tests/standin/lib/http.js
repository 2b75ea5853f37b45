// The common front of every HTTPS host: record the request, answer CORS for the
// page's origin, apply the scenario's overrides, then hand over to the host.
import https from "node:https";
import fs from "node:fs";
import { PAGE_ORIGIN } from "../data.js";

const CORS_HEADERS = {
  "Access-Control-Allow-Origin": PAGE_ORIGIN,
  "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type",
  "Access-Control-Max-Age": "600",
  "Vary": "Origin",
};

export function parseQuery(search) {
  const query = {};
  for (const [k, v] of new URLSearchParams(search)) {
    if (k in query) query[k] = [].concat(query[k], v);
    else query[k] = v;
  }
  return query;
}

function parseMultipart(body, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!m) return null;
  const boundary = Buffer.from("--" + (m[1] ?? m[2]));
  const parts = [];
  let pos = body.indexOf(boundary);
  while (pos !== -1) {
    const start = pos + boundary.length;
    if (body.slice(start, start + 2).toString() === "--") break;
    const next = body.indexOf(boundary, start);
    if (next === -1) break;
    const chunk = body.slice(start + 2, next - 2); // drop the CRLF on both sides
    const split = chunk.indexOf("\r\n\r\n");
    const head = chunk.slice(0, split).toString("utf8");
    const data = chunk.slice(split + 4);
    const disp = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? "";
    parts.push({
      name: /name="([^"]*)"/.exec(disp)?.[1] ?? null,
      filename: /filename="([^"]*)"/.exec(disp)?.[1] ?? null,
      contentType: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1] ?? null,
      size: data.length,
      base64: data.toString("base64"),
    });
    pos = next;
  }
  return parts;
}

function describeBody(body, contentType = "") {
  if (body.length === 0) return {};
  if (/multipart\/form-data/i.test(contentType)) {
    return { bodyBase64: body.toString("base64"), parts: parseMultipart(body, contentType) };
  }
  const text = body.toString("utf8");
  const out = { body: text };
  try { out.json = JSON.parse(text); } catch { /* not JSON: the text is enough */ }
  return out;
}

function sendFile(ctx, file, type) {
  let size;
  try { size = fs.statSync(file).size; } catch { return ctx.json(404, { error: "not found" }); }
  const range = /^bytes=(\d*)-(\d*)$/.exec(ctx.req.headers.range ?? "");
  const headers = { "Content-Type": type, "Accept-Ranges": "bytes" };
  // The web view's media pipeline asks for byte ranges of an MP4.
  if (range && (range[1] !== "" || range[2] !== "")) {
    let start = range[1] === "" ? size - Number(range[2]) : Number(range[1]);
    let end = range[1] === "" || range[2] === "" ? size - 1 : Math.min(Number(range[2]), size - 1);
    if (start < 0) start = 0;
    if (start > end || start >= size) {
      ctx.res.writeHead(416, { ...headers, "Content-Range": `bytes */${size}` });
      return ctx.res.end();
    }
    ctx.res.writeHead(206, { ...headers, "Content-Length": end - start + 1, "Content-Range": `bytes ${start}-${end}/${size}` });
    if (ctx.method === "HEAD") return ctx.res.end();
    return fs.createReadStream(file, { start, end }).pipe(ctx.res);
  }
  ctx.res.writeHead(200, { ...headers, "Content-Length": size });
  if (ctx.method === "HEAD") return ctx.res.end();
  if (ctx.pieces) return sendInPieces(ctx.res, fs.readFileSync(file), ctx.pieces);
  fs.createReadStream(file).pipe(ctx.res);
}

// A media body made in memory, in pieces when the scenario asks for them.
function sendMedia(ctx, data, type) {
  ctx.res.writeHead(200, { "Content-Type": type, "Content-Length": data.length });
  if (ctx.method === "HEAD") return ctx.res.end();
  if (ctx.pieces) return sendInPieces(ctx.res, data, ctx.pieces);
  ctx.res.end(data);
}

// A slow network: the body in pieces of `bytes`, `delayMs` apart, so that the
// client reads it in more than one go.
async function sendInPieces(res, body, { bytes, delayMs }) {
  for (let at = 0; at < body.length && !res.destroyed; at += bytes) {
    if (at > 0) await new Promise((r) => setTimeout(r, delayMs));
    res.write(body.subarray(at, at + bytes));
  }
  res.end();
}

function makeContext(req, res, record) {
  const url = new URL(req.url, "https://127.0.0.1");
  const path = url.pathname.replace(/^\//, "");
  const ctx = {
    req, res, record,
    method: req.method,
    path, // still percent-encoded, without the leading "/"
    segments: path.split("/").map((s) => { try { return decodeURIComponent(s); } catch { return s; } }),
    query: record.query,
    json(status, value, headers = {}) {
      const text = JSON.stringify(value);
      res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text), ...headers });
      res.end(text);
    },
    send(status, data, type, headers = {}) {
      const buf = Buffer.isBuffer(data) ? data : Buffer.from(String(data));
      res.writeHead(status, { "Content-Type": type, "Content-Length": buf.length, ...headers });
      res.end(ctx.method === "HEAD" ? undefined : buf);
    },
    file(file, type) { sendFile(ctx, file, type); },
    media(data, type) { sendMedia(ctx, data, type); },
  };
  return ctx;
}

// `handler(ctx)` answers one request; it may be async. Returning without
// answering means "no such path" (404).
export function createHost({ name, port, tls, recorder, state, handler }) {
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      const body = Buffer.concat(chunks);
      const url = new URL(req.url, "https://127.0.0.1");
      const record = recorder.add({
        kind: "http",
        host: name,
        method: req.method,
        path: url.pathname,
        rawQuery: url.search.replace(/^\?/, ""),
        query: parseQuery(url.search),
        headers: req.headers,
        ...describeBody(body, req.headers["content-type"]),
      });
      for (const [k, v] of Object.entries(CORS_HEADERS)) res.setHeader(k, v);
      res.on("finish", () => { record.status = res.statusCode; });
      // The client gave up before the answer: its connection is released.
      res.on("close", () => { if (!res.writableFinished) record.abandonedAt = Date.now(); });
      const ctx = makeContext(req, res, record);
      ctx.body = body;
      ctx.jsonBody = record.json;
      try {
        if (req.method === "OPTIONS") {
          res.writeHead(204);
          return res.end();
        }
        const rule = state.takeRule(name, req.method, url.pathname, record.query);
        // A host that accepts and never answers: the request stays open until
        // the client gives up or the stand-in closes its connections.
        if (rule?.hang) return;
        // A host that takes the request and drops the connection unanswered.
        if (rule?.reset) return req.socket.destroy();
        if (rule?.delayMs) await new Promise((r) => setTimeout(r, rule.delayMs));
        // A body of the rule's own (text or base64 bytes), e.g. a broken key.
        if (rule && (rule.body != null || rule.bodyBase64 != null)) {
          const data = rule.bodyBase64 != null ? Buffer.from(rule.bodyBase64, "base64") : Buffer.from(String(rule.body));
          return ctx.send(rule.status ?? 200, data, rule.contentType ?? "application/octet-stream");
        }
        if (rule && rule.status != null) {
          return ctx.json(rule.status, rule.json ?? { error: `scenario: ${rule.status}` });
        }
        if (rule && rule.json !== undefined) return ctx.json(200, rule.json);
        if (rule?.pieceBytes) ctx.pieces = { bytes: rule.pieceBytes, delayMs: rule.pieceDelayMs ?? 0 };
        await handler(ctx);
        if (!res.headersSent && !res.writableEnded) ctx.json(404, { error: "not found" });
      } catch (err) {
        console.error(`standin ${name}: ${req.method} ${req.url}:`, err);
        if (!res.headersSent) ctx.json(500, { error: String(err?.message ?? err) });
        else res.destroy();
      }
    });
  });
  server.keepAliveTimeout = 5000;
  return {
    name,
    server,
    listen: () => new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => { server.off("error", reject); resolve(server.address().port); });
    }),
  };
}
