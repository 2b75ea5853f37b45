// The page's title bar and the player's full screen drive the real window
// (a window manager runs beside Xvfb, see with-wm.sh); the guard keeps the
// web view's context menu away; the opener and the WebSocket service refuse
// what they must.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import https from "node:https";
import { readFileSync } from "node:fs";
import { WebSocketServer } from "ws";
import { ROOT, childPids, launchApp, runToEnd, startStandinForTests, temporaryFolder, waitFor, windowInfo, windowsOf } from "./harness.js";

let standin;
let control;
let app;

before(async () => {
  ({ standin, control } = await startStandinForTests());
  app = await launchApp();
  const { accessToken, refreshToken } = await control.tokens();
  await app.signIn(accessToken, refreshToken);
  await app.session.waitForSelector(".titlebar .titlebar-right");
});
after(async () => {
  await app?.quit();
  await standin?.close();
});

// The app's own top-level window, found by the process that owns it.
async function mainWindowId() {
  const [pid] = await childPids(app.driver.proc.child.pid);
  return waitFor("the app's window", async () => {
    for (const id of await windowsOf(pid, "velmora", app.env)) {
      const { props } = await windowInfo(id, app.env);
      if (props.includes("program specified minimum size: 1024 by 650")) return id;
    }
    return null;
  });
}

const size = async () => {
  const r = await app.session.windowRect();
  return `${r.width}x${r.height}`;
};

async function titlebarButton(text) {
  return app.session.execute(
    `const b = [...document.querySelectorAll('.titlebar-right .titlebar-button')].find((e) => e.textContent.includes(arguments[0]));
     b.click(); return true;`,
    text,
  );
}

test("maximize toggles from the title bar's button and a double press on the bar; full screen answers after the change", async () => {
  assert.equal(await size(), "1024x650");
  await titlebarButton("stop");
  await waitFor("the maximized window", async () => (await size()) !== "1024x650");
  const maximized = await app.session.windowRect();
  assert.ok(maximized.width > 1024 && maximized.height > 650);
  await titlebarButton("stop");
  await waitFor("the restored window", async () => (await size()) === "1024x650");

  await app.session.execute(
    "document.querySelector('.titlebar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2 }))",
  );
  await waitFor("the maximized window", async () => (await size()) !== "1024x650");
  await app.session.execute(
    "document.querySelector('.titlebar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2 }))",
  );
  await waitFor("the restored window", async () => (await size()) === "1024x650");

  const on = await app.session.invoke("plugin:window|set_fullscreen", { value: true });
  assert.deepEqual(on, { ok: true, value: null });
  const state = await runToEnd("xprop", ["-id", await mainWindowId(), "_NET_WM_STATE"], { env: app.env });
  assert.match(state.stdout, /_NET_WM_STATE_FULLSCREEN/, "the answer comes after the window is full screen");
  await waitFor("the page to fill the screen", async () =>
    (await app.session.execute("return innerWidth + 'x' + innerHeight")) === "1920x1080");
  await app.session.invoke("plugin:window|set_fullscreen", { value: false });
  await waitFor("the windowed size", async () => (await size()) === "1024x650");
  assert.deepEqual(await app.session.invoke("plugin:window|set_fullscreen", {}), {
    ok: false,
    error: "Missing argument `value`",
  });
});

test("the right-button press opens no context menu", async () => {
  await app.session.execute(
    "window.__menu = null; addEventListener('contextmenu', (e) => { window.__menu = e.defaultPrevented; });",
  );
  await app.session.pointerClick(".page", 2);
  assert.equal(await waitFor("the contextmenu event", () => app.session.execute("return window.__menu !== null")), true);
  assert.equal(await app.session.execute("return window.__menu"), true, "the guard cancelled the menu");
  const { stdout } = await runToEnd("xwininfo", ["-root", "-tree"], { env: app.env });
  assert.ok(!/popup|menu/i.test(stdout.split("\n").filter((l) => l.includes("velmora") || l.includes("WebKit")).join("\n")));
});

test("the opener refuses what its scopes do not admit", async () => {
  const cases = [
    [["plugin:opener|open_path", { path: "https://elsewhere.example/auth" }], "Not allowed to open path https://elsewhere.example/auth"],
    [["plugin:opener|open_path", { path: "https://127.0.0.1:47804/auth/goapp", with: "sh" }], "Not allowed to open path https://127.0.0.1:47804/auth/goapp with sh"],
    [["plugin:opener|open_url", { url: "file:///etc/passwd" }], "Not allowed to open url file:///etc/passwd"],
    [["plugin:opener|open_url", { url: "https://velmora.net/", with: "xterm" }], "Not allowed to open url https://velmora.net/ with xterm"],
    [["plugin:opener|open_url", {}], "Missing argument `url`"],
  ];
  for (const [[cmd, args], text] of cases) {
    assert.deepEqual(await app.session.invoke(cmd, args), { ok: false, error: text }, JSON.stringify(args));
  }
});

test("the host and the web view refuse a certificate the tests did not issue; bad WebSocket arguments get texts", async () => {
  const dir = temporaryFolder("velmora-untrusted-");
  await runToEnd("sh", [path.join(ROOT, "tests/standin/tls.sh"), "--untrusted", dir]);
  const server = https.createServer({
    key: readFileSync(path.join(dir, "server.key")),
    cert: readFileSync(path.join(dir, "server.crt")),
  });
  const wss = new WebSocketServer({ server });
  let connected = false;
  wss.on("connection", () => (connected = true));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  try {
    const res = await app.session.invoke("plugin:websocket|connect", {
      url: `wss://127.0.0.1:${port}/`,
      config: { headers: [] },
      onMessage: { __channel: 991 },
    });
    assert.equal(res.ok, false);
    assert.match(res.error, /TLS|certificate/i);
    assert.equal(connected, false);
    // The web view's own requests verify certificates the same way.
    const fetched = await app.session.executeAsync(
      "const [url, done] = arguments; fetch(url).then(() => done('loaded'), (e) => done('refused: ' + e))",
      `https://127.0.0.1:${port}/`,
    );
    assert.match(fetched, /^refused/);

    const bad = [
      [{ url: "wss://127.0.0.1:47801/events/ws/connect" }, /onMessage/],
      [{ url: "not a url", onMessage: { __channel: 5 } }, /url/i],
      [{ url: 5, onMessage: { __channel: 5 } }, /url/],
    ];
    for (const [args, text] of bad) {
      const r = await app.session.invoke("plugin:websocket|connect", args);
      assert.equal(r.ok, false, JSON.stringify(args));
      assert.match(r.error, text);
    }
    const send = await app.session.invoke("plugin:websocket|send", { id: 9999, message: { type: "Text", data: "x" } });
    assert.deepEqual(send, { ok: false, error: "Connection not found" });
  } finally {
    wss.close();
    server.close();
  }
});

test("minimize and close act on the real window", async () => {
  const id = await mainWindowId();
  await titlebarButton("minimize");
  await waitFor("the hidden state", async () => {
    const { stdout } = await runToEnd("xprop", ["-id", id, "_NET_WM_STATE", "WM_STATE"], { env: app.env });
    return /_NET_WM_STATE_HIDDEN|Iconic/.test(stdout);
  });
  await titlebarButton("close").catch(() => {});
  await waitFor("the window to go", async () => {
    const { stdout } = await runToEnd("xwininfo", ["-root", "-tree"], { env: app.env });
    return !stdout.includes(id);
  });
});
