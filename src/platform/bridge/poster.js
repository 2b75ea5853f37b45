/* global MAX_DEPTH, MAX_ITEMS, MAX_BYTES */
// The page's half of the bridge, run in the page's own world before any
// script of the page: window.__velmoraPost(cmd, args) -> Promise. The
// arguments go out as JSON.stringify would see them (toJSON is asked, so a
// channel goes as its id; undefined and function members are dropped and
// non-finite numbers become null), checked against the same limits as the
// carrier's. Answers arrive as {id, kind: "n"} (null), {id, kind: "s", value}
// (a text result as it is), {id, kind: "v", value} (the JSON text of any
// other result) or {id, kind: "e", value} (the error text).
//
// MAX_DEPTH, MAX_ITEMS and MAX_BYTES are replaced by the host's limits when
// the host injects the script. The comment lines at the top of this file are
// left out of what the web view receives.
(() => {
  if (window.top !== window) return;
  const doc = document;
  const pending = new Map();
  let last = 0;
  const prefix = "invalid bridge message: ";
  doc.addEventListener("velmora-bridge-answer", (event) => {
    const answer = event.detail;
    if (answer === null || typeof answer !== "object") return;
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    const { kind, value } = answer;
    if (kind === "e") call.reject(new Error(String(value)));
    else if (kind === "s") call.resolve(value);
    else if (kind === "v") call.resolve(JSON.parse(value));
    else call.resolve(null);
  });
  const plain = (value, depth, seen, count) => {
    if (depth > MAX_DEPTH) throw prefix + "nested too deeply (more than MAX_DEPTH levels)";
    if (value !== null && (typeof value === "object" || typeof value === "bigint") && typeof value.toJSON === "function") {
      value = value.toJSON();
    }
    switch (typeof value) {
      case "string":
        count.bytes += value.length;
        if (count.bytes > MAX_BYTES) throw prefix + "too large (more than MAX_BYTES bytes of text)";
        return value;
      case "boolean":
        return value;
      case "number":
        return Number.isFinite(value) ? value : null;
      case "bigint":
        throw prefix + "a BigInt has no JSON form";
      case "object":
        break;
      default:
        return undefined;
    }
    if (value === null) return null;
    if (value instanceof Number || value instanceof String || value instanceof Boolean) {
      return plain(value.valueOf(), depth, seen, count);
    }
    if (seen.has(value)) throw prefix + "a value contains itself";
    seen.add(value);
    let out;
    if (Array.isArray(value)) {
      const length = value.length;
      count.items += length;
      if (count.items > MAX_ITEMS) throw prefix + "too many items (more than MAX_ITEMS)";
      out = new Array(length);
      for (let i = 0; i < length; i++) {
        const item = plain(value[i], depth + 1, seen, count);
        out[i] = item === undefined ? null : item;
      }
    } else {
      const names = Object.keys(value);
      count.items += names.length;
      if (count.items > MAX_ITEMS) throw prefix + "too many items (more than MAX_ITEMS)";
      // No prototype, so a member named "__proto__" stays a member.
      out = Object.create(null);
      for (const name of names) {
        const member = plain(value[name], depth + 1, seen, count);
        if (member === undefined) continue;
        count.bytes += name.length;
        out[name] = member;
      }
    }
    seen.delete(value);
    return out;
  };
  const post = (cmd, args) => new Promise((resolve, reject) => {
    let message;
    try {
      message = plain({ cmd, args: args === undefined ? {} : args }, 0, new Set(), { items: 0, bytes: 0 });
    } catch (error) {
      reject(new Error(error instanceof Error ? prefix + error.message : String(error)));
      return;
    }
    const id = ++last;
    pending.set(id, { resolve, reject });
    doc.dispatchEvent(new CustomEvent("velmora-bridge-call", { detail: { id, message } }));
  });
  Object.defineProperty(window, "__velmoraPost", { value: Object.freeze(post), configurable: false, writable: false });
})();
