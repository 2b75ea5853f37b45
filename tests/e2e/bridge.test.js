// Page -> host -> page through the real web view: the host's file commands,
// the permission table, and the exact texts of refused or malformed calls.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { closeSync, ftruncateSync, lstatSync, mkdirSync, openSync, readFileSync, statSync, symlinkSync, writeFileSync, chmodSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { launchApp, hostFileMode, hostFilePath, waitFor } from "./harness.js";
import { CURRENT_VERSION } from "../standin/data.js";

let app;
before(async () => {
  app = await launchApp();
});
after(async () => {
  await app?.quit();
});

test("write_json then read_json round-trips Cyrillic and indentation exactly", async () => {
  const data = '{\n  "название": "Провожающая в последний путь Фрирен",\n  "q": "\\"x\\\\"\n}\n';
  const written = await app.session.invoke("write_json", { filename: "round.json", data });
  assert.deepEqual(written, { ok: true, value: null });
  const read = await app.session.invoke("read_json", { filename: "round.json" });
  assert.equal(read.ok, true);
  assert.equal(read.value, data);
  assert.equal(app.readHostFile("round.json"), data);
  assert.equal(hostFileMode(app.env, "round.json"), 0o600);
});

test("refused and malformed calls get their exact texts", async () => {
  const cases = [
    [["read_jsonx", { filename: "a.json" }], "Command read_jsonx not found"],
    [["read_json", {}], "invalid args `filename` for command `read_json`: command read_json missing required key filename"],
    [["write_json", { filename: "a.json" }], "invalid args `data` for command `write_json`: command write_json missing required key data"],
    [["read_json", { filename: "never-written.json" }], "Файл не найден"],
    [["update_rich_presence", { details: "a", stateText: "b", largeImage: "c" }], "Discord RPC client is not initialized"],
    [["plugin:window|maximize", {}], "Command plugin:window|maximize not allowed by ACL"],
    [["plugin:os|hostname", {}], "Command plugin:os|hostname not allowed by ACL"],
    [["plugin:process|exit", { code: 0 }], "Command plugin:process|exit not allowed by ACL"],
    [["plugin:Window|minimize", {}], "Command plugin:Window|minimize not allowed by ACL"],
    [["plugin:menu|new", {}], "Command new not found"],
    // Too malformed to name a service and an operation: still platform names, refused.
    [["plugin:foo", {}], "Command plugin:foo not allowed by ACL"],
    [["plugin:os|", {}], "Command plugin:os| not allowed by ACL"],
    [["plugin:|x", {}], "Command plugin:|x not allowed by ACL"],
  ];
  for (const [[cmd, args], text] of cases) {
    const res = await app.session.invoke(cmd, args);
    assert.deepEqual(res, { ok: false, error: text }, `${cmd} ${JSON.stringify(args)}`);
  }
});

test("admitted platform queries answer", async () => {
  assert.deepEqual(await app.session.invoke("plugin:app|version"), { ok: true, value: CURRENT_VERSION });
  assert.deepEqual(await app.session.invoke("plugin:os|os_type"), { ok: true, value: "linux" });
});

test("a second launch with a vmra URL reaches a listener in the page; other launches do not", async () => {
  await app.session.execute(`
    const previous = window.__velmoraIpc;
    window.__deepLinks = [];
    window.__velmoraIpc = { callback(id, data) {
      if (id === 4242) window.__deepLinks.push(data);
      else if (previous) previous.callback(id, data);
    } };`);
  const listened = await app.session.invoke("plugin:event|listen", {
    event: "deep-link://new-url",
    target: { kind: "Any" },
    handler: 4242,
  });
  assert.equal(listened.ok, true, listened.error);
  const eventId = listened.value;

  assert.equal((await app.secondLaunch(["vmra://anime?id=1", "--extra"])).code, 0);
  assert.equal((await app.secondLaunch(["https://example.invalid/vmra"])).code, 0);
  assert.equal((await app.secondLaunch(["vmra://ho st/"])).code, 0); // the page's URL parser refuses it
  assert.equal((await app.secondLaunch(["vmra://profile?username=%D0%BA%D0%BE%D1%82"])).code, 0);
  const links = await waitFor("the deep-link event", async () => {
    const got = await app.session.execute("return window.__deepLinks");
    return got.length > 0 && got;
  });
  assert.deepEqual(links, [
    { event: "deep-link://new-url", id: eventId, payload: ["vmra://profile?username=%D0%BA%D0%BE%D1%82"] },
  ]);

  await app.session.invoke("plugin:event|unlisten", { event: "deep-link://new-url", eventId });
  assert.equal((await app.secondLaunch(["vmra://anime?id=2"])).code, 0);
  await waitFor("the hand-over line", () => app.output().includes('"vmra://anime?id=2"'));
  assert.equal((await app.session.execute("return window.__deepLinks")).length, 1, "nothing after unlisten");
});

test("call arguments arrive as the page's JSON would have them, and a cyclic object is refused", async () => {
  const result = await app.session.executeAsync(`const done = arguments[0];
    const got = [];
    const previous = window.__velmoraIpc;
    // Events arrive in order, so the closing one says that every echo before it is in.
    let finish;
    const closed = new Promise((resolve) => (finish = resolve));
    window.__velmoraIpc = { callback(id, data) {
      if (id === 5151) { if (data.payload === "end") finish(); else got.push(data.payload); }
      else if (previous) previous.callback(id, data);
    } };
    const post = window.__velmoraPost;
    (async () => {
      await post("plugin:event|listen", { event: "echo", target: { kind: "Any" }, handler: 5151 });
      await post("plugin:event|emit", { event: "echo", payload: { a: [1, -2, 1.5, null, undefined, "Я"], b: undefined, c: { d: true, e: "" } } });
      const cyclic = {}; cyclic.self = cyclic;
      const refused = await post("write_json", { filename: "c.json", data: cyclic }).then(() => "accepted", (e) => e.message);
      const wrong = await post("write_json", { filename: "c.json", data: 5 }).then(() => "accepted", (e) => e.message);
      await post("plugin:event|emit", { event: "echo", payload: "end" });
      await closed;
      done({ got, refused, wrong });
    })();`);
  assert.deepEqual(result.got, [{ a: [1, -2, 1.5, null, null, "Я"], c: { d: true, e: "" } }]);
  assert.equal(result.refused, "invalid bridge message: a value contains itself");
  assert.equal(result.wrong, "invalid args `data` for command `write_json`: invalid type: integer `5`, expected a string");
  assert.equal(app.readHostFile("c.json"), null, "nothing was written");
});

test("a call sent past the poster is checked and posted as the bridge's own copy: a page getter runs once", async () => {
  const result = await app.session.executeAsync(`const done = arguments[0];
    let reads = 0;
    const args = { filename: "g.json", get data() { reads++; return reads === 1 ? "{}" : "changed"; } };
    // An id the poster never uses, so that only this listener takes the answer.
    const id = 987654321;
    document.addEventListener("velmora-bridge-answer", (event) => {
      const answer = event.detail;
      if (answer && answer.id === id) done({ kind: answer.kind, reads });
    });
    document.dispatchEvent(new CustomEvent("velmora-bridge-call", { detail: { id, message: { cmd: "write_json", args } } }));`);
  assert.deepEqual(result, { kind: "n", reads: 1 });
  assert.equal(app.readHostFile("g.json"), "{}");
});

test("texts cross the bridge byte for byte, or are refused whole", async () => {
  const exact = [
    ["nul.json", "{\"a\": \"до\u0000после\"}\u0000"],
    ["emoji.json", "😀 Провожающая в последний путь Фрирен 🎬"],
  ];
  for (const [filename, data] of exact) {
    assert.deepEqual(await app.session.invoke("write_json", { filename, data }), { ok: true, value: null }, filename);
    const read = await app.session.invoke("read_json", { filename });
    assert.equal(read.ok, true, read.error);
    assert.equal(read.value, data, filename);
    assert.equal(app.readHostFile(filename), data, filename);
  }

  const refused = [
    [{ filename: "lone.json", data: "before\uD800after" }, "invalid bridge message: a text holds a lone surrogate, which UTF-8 cannot carry"],
    [{ filename: "lone.json", data: "\uDE00" }, "invalid bridge message: a text holds a lone surrogate, which UTF-8 cannot carry"],
    // The name is carried whole too, so the file store's own check sees the U+0000.
    [{ filename: "a\u0000.json", data: "{}" }, "Недопустимое имя файла"],
  ];
  for (const [args, text] of refused) {
    assert.deepEqual(await app.session.invoke("write_json", args), { ok: false, error: text }, JSON.stringify(args));
  }
  assert.equal(app.readHostFile("lone.json"), null, "nothing cut was stored");
  assert.equal(app.readHostFile("a"), null);
});

test("a sparse array and deep nesting are refused without a walk, and the next call works", async () => {
  const result = await app.session.executeAsync(`const done = arguments[0];
    const post = window.__velmoraPost;
    const settle = (p) => p.then(() => "accepted", (e) => e.message);
    (async () => {
      const sparse = []; sparse.length = 1e6;
      let nested = {}; for (let i = 0; i < 64; i++) nested = { nested };
      const started = performance.now();
      const answers = [
        await settle(post("write_json", { filename: "s.json", data: sparse })),
        await settle(post("plugin:event|emit", { event: "x", payload: nested })),
      ];
      const took = performance.now() - started;
      const next = await settle(post("write_json", { filename: "after.json", data: "{}" }));
      done({ answers, took, next });
    })();`);
  assert.deepEqual(result.answers, [
    "invalid bridge message: too many items (more than 10000)",
    "invalid bridge message: nested too deeply (more than 32 levels)",
  ]);
  // Walking the sparse array item by item held the host for seconds.
  assert.ok(result.took < 2000, `the refusals took ${result.took} ms`);
  assert.equal(result.next, "accepted");
  assert.equal(app.readHostFile("after.json"), "{}");
  assert.equal(app.readHostFile("s.json"), null);
});

test("whatever sits under a host file's name, the answer comes at once and the window goes on", async () => {
  const folder = path.dirname(hostFilePath(app.env, "any.json"));
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const at = (name) => path.join(folder, name);
  // A FIFO held the host in its open for good; /dev/zero was read until memory ran out.
  execFileSync("mkfifo", [at("fifo.json")]);
  symlinkSync("/dev/zero", at("zero.json"));
  // One byte more than the bridge carries, sparse so it takes no disk.
  const fd = openSync(at("huge.json"), "w", 0o600);
  ftruncateSync(fd, 32 * 1024 * 1024 + 1);
  closeSync(fd);
  const outside = path.join(app.base, "outside.json");
  writeFileSync(outside, "{}");
  chmodSync(outside, 0o666);
  symlinkSync(outside, at("linked.json"));

  const cases = [
    [["read_json", { filename: "fifo.json" }], { ok: false, error: "Это не обычный файл" }],
    [["write_json", { filename: "fifo.json", data: "{}" }], { ok: false, error: "Это не обычный файл" }],
    [["read_json", { filename: "zero.json" }], { ok: false, error: "Это не обычный файл" }],
    [["read_json", { filename: "huge.json" }], { ok: false, error: "Файл слишком большой" }],
    [["read_json", { filename: "linked.json" }], { ok: true, value: "{}" }],
    [["write_json", { filename: "linked.json", data: "[]" }], { ok: true, value: null }],
  ];
  for (const [[cmd, args], answer] of cases) {
    assert.deepEqual(await app.session.invoke(cmd, args), answer, `${cmd} ${args.filename}`);
  }
  assert.ok(lstatSync(at("fifo.json")).isFIFO(), "the FIFO is left as it was");
  // The link gave way to a file of the client's own; its target is untouched.
  assert.ok(lstatSync(at("linked.json")).isFile());
  assert.equal(hostFileMode(app.env, "linked.json"), 0o600);
  assert.equal(readFileSync(at("linked.json"), "utf8"), "[]");
  assert.equal(readFileSync(outside, "utf8"), "{}");
  assert.equal(statSync(outside).mode & 0o777, 0o666);

  assert.deepEqual(await app.session.invoke("write_json", { filename: "after.json", data: "{}" }), { ok: true, value: null });
  assert.deepEqual(await app.session.invoke("read_json", { filename: "after.json" }), { ok: true, value: "{}" });
});
