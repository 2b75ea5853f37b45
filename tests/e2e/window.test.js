// The executable starts, shows the embedded page in one undecorated window of
// 1024x650, and keeps one instance per user.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  E2E_BINARY,
  windowsOf,
  freshEnv,
  hostFilePath,
  launchApp,
  launchDirect,
  runToEnd,
  waitFor,
  windowInfo,
} from "./harness.js";

const LINE_PREFIX = "A new app instance was opened with ";
const LINE_SUFFIX = " and the deep link event was already triggered";

async function startFirstInstance(extraEnv = {}) {
  const { env } = freshEnv(extraEnv);
  const app = launchDirect({ binary: E2E_BINARY, env });
  // Our own window, by owner (another test's window may still be closing) and
  // by size: GTK may show a short-lived window of its own first.
  const id = await waitFor("the first instance's window", async () => {
    for (const w of await windowsOf(app.child.pid, "velmora", env)) {
      const info = await windowInfo(w, env);
      if (info.width === 1024 && info.height === 650) return w;
    }
    return null;
  });
  return { app, env, id };
}

test("the window is 1024x650, cannot shrink below it and has no decorations", async () => {
  const { app, env, id } = await startFirstInstance();
  try {
    const { props } = await windowInfo(id, env);
    assert.match(props, /program specified minimum size: 1024 by 650/);
    // Motif hints: flags with "decorations" set and decorations 0.
    const motif = props.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/);
    assert.ok(motif, "the window carries Motif hints");
    const [flags, , decorations] = motif[1].split(",").map((s) => Number(s.trim()));
    assert.ok(flags & 2, "the decorations field is in use");
    assert.equal(decorations, 0);
    assert.match(props, /WM_NAME\(\w+\) = "velmora"/);
  } finally {
    await app.stop();
  }
});

test("the embedded page renders and its script runs", async () => {
  const app = await launchApp();
  try {
    const page = await app.session.execute(`return {
      url: location.href,
      root: document.getElementById("root") !== null,
      mounted: Object.keys(document.getElementById("root") ?? {}).some((k) => k.startsWith("__reactContainer")),
      os: window.__velmoraOs && window.__velmoraOs.type,
      sheets: document.styleSheets.length,
    }`);
    assert.equal(page.url, "velmora://localhost/index.html");
    assert.equal(page.root, true);
    assert.equal(page.mounted, true, "the UI script ran and mounted its root");
    assert.equal(page.os, "linux");
    assert.ok(page.sheets >= 1, "the stylesheet loaded");
    const sum = await app.session.execute("return [1, 2, 3].reduce((a, b) => a + b, 0)");
    assert.equal(sum, 6);
    await app.session.screenshot("embedded-page");
  } finally {
    await app.quit();
  }
});

test("a second launch hands over, opens no window and the first prints one line per launch", async () => {
  const { app, env, id } = await startFirstInstance();
  try {
    const cases = [
      { args: [], shown: [] },
      { args: ["vmra://anime?id=7"], shown: ["vmra://anime?id=7"] },
      { args: ["vmra://anime?id=7", "--extra"], shown: ["vmra://anime?id=7", "--extra"] },
      { args: ["https://velmora.net/anime/7"], shown: ["https://velmora.net/anime/7"] },
      { args: ["vmra://auth?access=SECRET-A&refresh=SECRET-R"], shown: ["vmra://auth?access=***&refresh=***"] },
      { args: ["Привет \"мир\"\\"], shown: ["Привет \\\"мир\\\"\\\\"] },
    ];
    for (const c of cases) {
      const before = app.out;
      const second = await runToEnd(E2E_BINARY, c.args, { env });
      assert.equal(second.code, 0, `second launch with ${JSON.stringify(c.args)} exits 0`);
      const expected =
        LINE_PREFIX + "[" + [E2E_BINARY, ...c.shown].map((a) => `"${a}"`).join(", ") + "]" + LINE_SUFFIX + "\n";
      await waitFor("the hand-over line", () => app.out.length > before.length && app.out.endsWith("\n"));
      assert.equal(app.out.slice(before.length), expected);
      assert.ok(!app.out.includes("SECRET"), "tokens never reach standard output");
    }
    // Bytes that are not UTF-8 travel as U+FFFD and never end the running instance.
    const before = app.out;
    const raw = await runToEnd("sh", ["-c", 'exec "$0" "$(printf "a\\377b")"', E2E_BINARY], { env });
    assert.equal(raw.code, 0);
    await waitFor("the hand-over line", () => app.out.length > before.length && app.out.endsWith("\n"));
    assert.ok(app.out.slice(before.length).includes('"a\uFFFDb"'), app.out.slice(before.length));
    assert.equal(app.child.exitCode, null, "the first instance is still running");

    // The first instance still has its one window, and it was not raised or replaced.
    assert.deepEqual(await windowsOf(app.child.pid, "velmora", env), [id]);
  } finally {
    await app.stop();
  }
});

test("without a session bus the client still starts", async () => {
  const { app } = await startFirstInstance({ DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/velmora-no-bus" });
  await app.stop();
});

test("without a display the start-up fails with status 101 and says why", async () => {
  const { env } = freshEnv({ DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/velmora-no-bus" });
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const res = await runToEnd(E2E_BINARY, [], { env });
  assert.equal(res.code, 101);
  assert.match(res.stderr, /error while running the application: .*display/);
});

test("hostile asset paths get the start page or the error text, and the host keeps serving", async () => {
  const app = await launchApp();
  try {
    const answers = await app.session.executeAsync(`const done = arguments[0];
      const paths = ["/%%%", "/%zz%ff", "/../../etc/passwd", "/" + "a".repeat(100000) + ".js", "/index%2Ehtml?x#y", "/assets/"];
      Promise.all(paths.map((p) => fetch(p).then((r) => r.text().then((t) => [r.status, r.headers.get("content-type"), t.startsWith("<!doctype html>")]),
        (e) => ["failed", String(e)]))).then(done);`);
    for (const [status, type, isStartPage] of answers) {
      assert.equal(status, 200);
      assert.equal(type, "text/html");
      assert.equal(isStartPage, true);
    }
    assert.equal(await app.session.execute("return document.readyState"), "complete");
  } finally {
    await app.quit();
  }
});

test("web storage itself survives a restart, without the mirror", async () => {
  const fresh = freshEnv();
  let app = await launchApp({ fresh });
  try {
    await app.session.execute("localStorage.setItem('kept_by_webkit', 'да')");
  } finally {
    await app.quit();
  }
  const fs = (await import("node:fs")).default;
  fs.rmSync(hostFilePath(fresh.env, "local-storage.json"), { force: true });
  app = await launchApp({ fresh });
  try {
    assert.equal(await app.session.execute("return localStorage.getItem('kept_by_webkit')"), "да");
  } finally {
    await app.quit();
  }
});
