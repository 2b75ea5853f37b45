import { launchApp } from "../tests/e2e/harness.js";
import { GST_REGISTRY, PAGE_URL, buildBench, copyDist, ensureDisplayAndBus, startPageServer } from "./common.js";
ensureDisplayAndBus();
buildBench();
const server = await startPageServer(copyDist());
const res = {};
for (let round = 0; round < 3; round++) for (const [name, world] of [["floor", undefined], ["floor+bridge", "velmora-bridge"]]) {
  const app = await launchApp({ binary: "/tmp/pv/floor2", browserName: "floor", args: ["--automation", PAGE_URL, "/tmp/pv"], env: { GST_REGISTRY, FLOOR_WORLD: world, WEBKIT_FORCE_COMPOSITING_MODE: undefined, WEBKIT_DISABLE_COMPOSITING_MODE: "1" } });
  await new Promise((r) => setTimeout(r, 1500));
  const r = await app.session.executeAsync(`const done = arguments[arguments.length - 1];
  const call = window.__velmoraPost ?? ((cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args }));
  (async () => { for (let i = 0; i < 500; i++) await call("plugin:app|version", {}); const t = performance.now(); for (let i = 0; i < 3000; i++) await call("plugin:app|version", {}); return [typeof window.__velmoraPost, (performance.now() - t) / 3000]; })().then(done, (e) => done({ error: String(e) }));`);
  (res[name] ??= []).push(r);
  await app.quit();
}
console.log(JSON.stringify(res));
await server.close();
