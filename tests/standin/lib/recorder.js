// One ordered log of everything the client sent: HTTP requests on every host,
// WebSocket connection attempts and messages, and Discord frames. Tests read it
// through the control interface (or directly when the stand-in runs in-process).

export class Recorder {
  constructor() {
    this.entries = [];
    this.seq = 0;
  }

  add(entry) {
    const record = { seq: ++this.seq, at: Date.now(), ...entry };
    this.entries.push(record);
    return record;
  }

  clear() {
    this.entries = [];
  }

  // Every filter is optional; `path` matches as a prefix with or without the
  // leading "/", `contains` anywhere in the path.
  query({ kind, host, method, path, contains, since } = {}) {
    const prefix = path == null ? null : "/" + String(path).replace(/^\//, "");
    return this.entries.filter((e) =>
      (kind == null || e.kind === kind) &&
      (host == null || e.host === host) &&
      (method == null || (e.method ?? "").toUpperCase() === String(method).toUpperCase()) &&
      (prefix == null || (e.path ?? "").startsWith(prefix)) &&
      (contains == null || (e.path ?? "").includes(contains)) &&
      (since == null || e.seq > Number(since)));
  }
}
