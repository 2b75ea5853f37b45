// The events WebSocket "/events/ws/connect" on the API host. The client sends
// its watching progress here; the service's own messages are pushed by tests.
import { WebSocketServer } from "ws";

export class EventsSocket {
  constructor({ server, state, recorder }) {
    this.state = state;
    this.recorder = recorder;
    this.clients = new Set();
    this.wss = new WebSocketServer({ noServer: true });
    server.on("upgrade", (req, socket, head) => this.upgrade(req, socket, head));
  }

  upgrade(req, socket, head) {
    const url = new URL(req.url, "https://127.0.0.1");
    const attempt = { kind: "ws-connect", host: "api", path: url.pathname, headers: req.headers };
    const refuse = (status, text) => {
      this.recorder.add({ ...attempt, accepted: false, status });
      socket.end(`HTTP/1.1 ${status} ${text}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    };
    if (url.pathname !== "/events/ws/connect") return refuse(404, "Not Found");
    if (this.state.scenario.socket === "refuse") return refuse(503, "Service Unavailable");
    const user = this.state.userOf(req.headers);
    if (!user) return refuse(401, "Unauthorized");

    this.wss.handleUpgrade(req, socket, head, (ws) => {
      this.recorder.add({ ...attempt, accepted: true, status: 101, username: user.username });
      ws.on("error", () => {});
      if (this.state.scenario.socket === "cut") {
        // A proxy or a restarting service: the upgrade completes, and the
        // connection is gone at once, without a close frame.
        ws.terminate();
        this.recorder.add({ kind: "ws-close", host: "api", username: user.username, code: 1006, reason: "", cut: true });
        return;
      }
      this.clients.add(ws);
      ws.on("message", (data, isBinary) => {
        const entry = { kind: "ws-message", host: "api", direction: "in", username: user.username, binary: isBinary };
        if (isBinary) entry.base64 = Buffer.from(data).toString("base64");
        else {
          entry.data = data.toString("utf8");
          try { entry.json = JSON.parse(entry.data); } catch { /* plain text */ }
        }
        this.recorder.add(entry);
      });
      ws.on("close", (code, reason) => {
        this.clients.delete(ws);
        this.recorder.add({ kind: "ws-close", host: "api", username: user.username, code, reason: reason.toString("utf8") });
      });
    });
  }

  push(message) {
    const text = typeof message === "string" ? message : JSON.stringify(message);
    for (const ws of this.clients) ws.send(text);
    this.recorder.add({ kind: "ws-message", host: "api", direction: "out", data: text, clients: this.clients.size });
    return this.clients.size;
  }

  // A clean close with a close frame, or (`drop`) the connection cut without one,
  // which the client's socket reports as a read failure.
  closeAll({ code = 1000, reason = "", drop = false } = {}) {
    const n = this.clients.size;
    for (const ws of this.clients) {
      if (drop) ws.terminate();
      else ws.close(code, reason);
    }
    return n;
  }

  close() {
    for (const ws of this.clients) ws.terminate();
    this.wss.close();
  }
}
