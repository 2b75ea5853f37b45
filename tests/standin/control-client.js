// A small client of the stand-in's control interface for test suites.
//
//   import { createControlClient } from "../standin/control-client.js";
//   const standin = createControlClient();            // http://127.0.0.1:47810
//   await standin.reset();
//   const { accessToken, refreshToken } = await standin.tokens();
//   const [save] = await standin.wait({ host: "api", method: "POST", path: "episodes/saves/save" });
import { PORTS } from "./data.js";

export function createControlClient(base = `http://127.0.0.1:${PORTS.control}`) {
  async function call(method, path, body) {
    const res = await fetch(base + path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await res.json();
    return { status: res.status, json };
  }
  async function ok(method, path, body) {
    const { status, json } = await call(method, path, body);
    if (status !== 200) throw new Error(`standin control ${method} ${path}: ${status} ${JSON.stringify(json)}`);
    return json;
  }
  const qs = (filter = {}) => {
    const p = new URLSearchParams(Object.entries(filter).filter(([, v]) => v != null).map(([k, v]) => [k, String(v)]));
    return p.size ? `?${p}` : "";
  };
  return {
    call,
    log: (filter) => ok("GET", `/log${qs(filter)}`),
    clearLog: () => ok("DELETE", "/log"),
    // Resolves with the matching entries once `count` (default 1) have arrived;
    // rejects after `timeout` ms (default 10,000).
    wait: (filter = {}) => ok("GET", `/wait${qs(filter)}`),
    scenario: (patch) => (patch === undefined ? ok("GET", "/scenario") : ok("POST", "/scenario", patch)),
    defaultScenario: () => ok("DELETE", "/scenario"),
    reset: () => ok("POST", "/reset"),
    tokens: (username) => ok("POST", "/tokens", username === undefined ? {} : { username }),
    wsClients: async () => (await ok("GET", "/ws")).clients,
    push: async (message) => (await ok("POST", "/ws/push", { message })).clients,
    closeSockets: async (options = {}) => (await ok("POST", "/ws/close", options)).clients,
    startDiscord: async (options = {}) => (await ok("POST", "/discord", options)).path,
    stopDiscord: () => ok("DELETE", "/discord"),
    discordFrames: () => ok("GET", "/discord"),
    setUpdatePackage: (file) => ok("POST", "/update/package", { file }),
  };
}
