// Every seam the whole app touches from its start, served by the fakes: host
// files, events, the WebSocket client, the updater and HTTP.
import { installFakeBridge } from "./fakeBridge";
import { installFakeHttp } from "./fakeHttp";

export function installAppSeams() {
  const bridge = installFakeBridge();
  return {
    bridge,
    files: bridge.serveFiles(),
    events: bridge.serveEvents(),
    socket: bridge.serveWebSocket(),
    updater: bridge.serveUpdater(),
    http: installFakeHttp(),
  };
}
