/* global MAX_DEPTH, MAX_ITEMS, MAX_BYTES */
// The bridge's half, run in the bridge's own script world, the one world
// where the host's message handler exists. It takes calls from the poster,
// refuses what is too large, too many or too deep before it posts (so a
// hostile shape costs the page's own process, never the host's main thread),
// and hands the answer back.
//
// The carrier trusts nothing of the page: it checks a call only once the call
// is its own world's copy, so that no getter or later change of the page can
// alter it between the check and the post. The web view already hands an
// event's detail from the page's world to this one as such a copy, made in
// this world (its prototype is this world's own, which the page cannot
// reach: answers carry no object of this world). Should an engine hand over
// the page's own object instead, the carrier makes the copy itself.
//
// MAX_DEPTH, MAX_ITEMS and MAX_BYTES are replaced by the host's limits, so
// both halves refuse the same shapes with the same texts. The comment lines
// at the top of this file are left out of what the web view receives.
(() => {
  const ipc = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!ipc || window.top !== window) return;
  const doc = document;
  const prefix = "invalid bridge message: ";
  const ownPrototype = Object.prototype;
  const answer = (id, kind, value) => {
    // A record without a prototype: the page gets nothing of this world.
    const detail = Object.create(null);
    detail.id = id;
    detail.kind = kind;
    if (value !== undefined) detail.value = value;
    doc.dispatchEvent(new CustomEvent("velmora-bridge-answer", { detail }));
  };
  const reason = (error) => (error instanceof Error ? error.message : String(error));
  const measure = (message) => {
    let items = 0;
    let bytes = 0;
    const walk = (value, depth) => {
      if (depth > MAX_DEPTH) throw prefix + "nested too deeply (more than MAX_DEPTH levels)";
      if (typeof value === "string") {
        // A UTF-16 unit never takes less than one UTF-8 byte.
        bytes += value.length;
        if (bytes > MAX_BYTES) throw prefix + "too large (more than MAX_BYTES bytes of text)";
        return;
      }
      if (value === null || typeof value !== "object") return;
      const isArray = Array.isArray(value);
      const names = isArray ? null : Object.keys(value);
      items += isArray ? value.length : names.length;
      if (items > MAX_ITEMS) throw prefix + "too many items (more than MAX_ITEMS)";
      if (isArray) {
        for (const item of value) walk(item, depth + 1);
      } else {
        for (const name of names) {
          bytes += name.length;
          walk(value[name], depth + 1);
        }
      }
    };
    walk(message, 0);
  };
  doc.addEventListener("velmora-bridge-call", (event) => {
    const detail = event.detail;
    if (detail === null || typeof detail !== "object" || typeof detail.id !== "number") return;
    const id = detail.id;
    let message;
    try {
      message = Object.getPrototypeOf(detail) === ownPrototype ? detail.message : structuredClone(detail.message);
      measure(message);
    } catch (error) {
      answer(id, "e", error instanceof Error ? prefix + error.message : String(error));
      return;
    }
    ipc.postMessage(message).then(
      (value) =>
        value === null || value === undefined ? answer(id, "n")
        : typeof value === "string" ? answer(id, "s", value)
        : answer(id, "v", JSON.stringify(value)),
      (error) => answer(id, "e", reason(error)));
  });
})();
