// The tests' side door: plain HTTP JSON on 127.0.0.1, see README.md.
import http from "node:http";
import { parseQuery } from "./http.js";

function readJson(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      if (text.trim() === "") return resolve({});
      try { resolve(JSON.parse(text)); } catch (e) { reject(new Error(`body is not JSON: ${e.message}`)); }
    });
    req.on("error", reject);
  });
}

export function createControl({ port, standin }) {
  const { state, recorder, events, update } = standin;

  const routes = {
    "GET /health": () => ({ ok: true }),
    "GET /log": (q) => recorder.query(q),
    "DELETE /log": () => { recorder.clear(); return { cleared: true }; },
    // Long poll: answers once `count` entries match, or 408 after `timeout` ms.
    "GET /wait": async (q) => {
      const count = Number(q.count ?? 1);
      const deadline = Date.now() + Number(q.timeout ?? 10000);
      for (;;) {
        const found = recorder.query(q);
        if (found.length >= count) return found;
        if (Date.now() >= deadline) return { status: 408, body: { error: "timeout", found } };
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    "GET /scenario": () => state.scenario,
    "POST /scenario": (q, body) => state.setScenario(body),
    "DELETE /scenario": () => state.setScenario(state.defaults()),
    "POST /reset": () => { state.reset(); recorder.clear(); return { reset: true }; },
    "POST /tokens": (q, body) => state.issueTokens(body.username),
    "GET /ws": () => ({ clients: events.clients.size }),
    "POST /ws/push": (q, body) => ({ clients: events.push(body.message) }),
    "POST /ws/close": (q, body) => ({ clients: events.closeAll(body) }),
    "GET /discord": () => recorder.query({ kind: "discord" }),
    "POST /discord": async (q, body) => ({ path: await standin.startDiscord(body) }),
    "DELETE /discord": async () => { await standin.stopDiscord(); return { stopped: true }; },
    "POST /update/package": (q, body) => { update.setPackageFile(body.file ?? null); return { file: body.file ?? null }; },
  };

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const route = routes[`${req.method} ${url.pathname}`];
    let status = 200;
    let out;
    try {
      if (!route) {
        status = 404;
        out = { error: `no control route ${req.method} ${url.pathname}` };
      } else {
        out = await route(parseQuery(url.search), await readJson(req));
        if (out && typeof out.status === "number" && "body" in out) {
          status = out.status;
          out = out.body;
        }
      }
    } catch (err) {
      status = 400;
      out = { error: String(err?.message ?? err) };
    }
    const text = JSON.stringify(out);
    res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
    res.end(text);
  });

  return {
    server,
    listen: () => new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => { server.off("error", reject); resolve(server.address().port); });
    }),
  };
}
