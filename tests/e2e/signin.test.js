// Signing in and out in the real window against the stand-in: the password
// form, the deep-link hand-back, the storage mirror, the events connection and
// the 403 sign-out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { freshEnv, hostFileMode, launchApp, waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { ME } from "../standin/data.js";

const TOKEN_KEYS = ["access", "refresh", "refreshTime"];
const { control } = useStandin();

function mirror(app) {
  const text = app.readHostFile("local-storage.json");
  return text === null ? null : { text, json: JSON.parse(text) };
}

// The events connection reports each step on the console; noting those lines
// with the page's own clock measures its waits where its timers run, not
// where the stand-in happens to see the next attempt.
const REFUSED = "❌ Ошибка при подключении:";
const RETRY = "🔄 Повторное подключение...";
const MESSAGE = "📩 Сообщение от сервера:";

function noteConsole(app) {
  return app.session.execute(`window.__consoleLines = [];
    for (const level of ["log", "error"]) {
      const write = console[level].bind(console);
      console[level] = (...parts) => {
        window.__consoleLines.push({ at: performance.now(), text: parts.map(String).join(" ") });
        write(...parts);
      };
    }`);
}

function consoleLines(app, start) {
  return app.session.execute("return window.__consoleLines.filter((l) => l.text.startsWith(arguments[0]))", start);
}

async function waitForFrame(app) {
  await app.session.waitForSelector(".page.fs .nav-user-info-username", 20000);
  return app.session.execute("return document.querySelector('.nav-user-info-username').textContent");
}

test("password sign-in shows the frame with the user, opens the events socket once with the bearer, and mirrors storage", async () => {
  const app = await launchApp();
  try {
    await app.session.waitForSelector(".auth_container_2.revealed input[name='username']");
    // The form fades in after the reveal; type once it is fully there.
    await waitFor("the revealed form", () =>
      app.session.execute("return getComputedStyle(document.querySelector('.auth_container_2')).opacity === '1'"));
    await app.session.screenshot("sign-in");
    await app.session.type("input[name='username']", ME.username);
    await app.session.type("input[name='password']", ME.password);
    await app.session.click("button.auth-enter-button");
    assert.equal(await waitForFrame(app), ME.username);
    assert.match(
      await app.session.execute("return document.querySelector('.nav-user-info-info').textContent"),
      new RegExp(`^${ME.level} уровень$`),
    );

    const [login] = await control.wait({ host: "api", method: "POST", path: "app2/auth/login" });
    assert.equal(login.headers.origin, "velmora://localhost");
    const storage = await app.session.localStorage();
    const [socket] = await control.wait({ kind: "ws-connect" });
    assert.equal(socket.headers.authorization, `Bearer ${storage.access}`);
    assert.equal(socket.accepted, true);

    // The mirror holds exactly web storage's keys, 2-space indented, owner-only.
    const m = await waitFor("the mirror", () => {
      const cur = mirror(app);
      return cur && cur.json.access === storage.access && cur;
    });
    assert.deepEqual(Object.keys(m.json).sort(), Object.keys(storage).sort());
    assert.equal(m.text, JSON.stringify(m.json, null, 2));
    assert.equal(hostFileMode(app.env, "local-storage.json"), 0o600);
    assert.ok(app.readHostFile("userinfo.json").includes(`"username": "${ME.username}"`));
    await app.session.screenshot("signed-in-frame");

    // Sign-out: back to the sign-in screen, "" under the three token keys; the connection stays.
    // The user block unfolds while the pointer is over the navigation strip.
    await app.session.hover("nav.navigation");
    await app.session.waitForSelector(".nav-user.hover");
    await waitFor("the unfolded user block", () =>
      app.session.execute("return getComputedStyle(document.querySelector('.nav-user')).opacity === '1'"));
    await app.session.screenshot("navigation-open");
    await app.session.click(".nav-user-exit:not(.nav-user-settings)");
    await app.session.waitForSelector(".auth_container");
    const out = await waitFor("the cleared mirror", () => {
      const cur = mirror(app);
      return cur && TOKEN_KEYS.every((k) => cur.json[k] === "") && cur;
    });
    for (const k of TOKEN_KEYS) assert.equal(out.json[k], "");
    assert.ok(app.readHostFile("userinfo.json"), "userinfo.json stays");
    assert.equal((await control.log({ kind: "ws-connect" })).length, 1, "one events connection for the run");
  } finally {
    await app.quit();
  }
});

test("a deep-link sign-in through a second launch, and a restart restores keys found only in the mirror", async () => {
  const fresh = freshEnv();
  let app = await launchApp({ fresh });
  try {
    await app.session.waitForSelector(".auth_container");
    const { accessToken, refreshToken } = await control.tokens();
    const handed = await app.signIn(accessToken, refreshToken);
    assert.equal(handed.code, 0);
    assert.equal(await waitForFrame(app), ME.username);
    assert.ok(!app.output().includes(accessToken), "the hand-over line masks the tokens");
    assert.match(app.output(), /vmra:\/\/auth\?access=\*\*\*&refresh=\*\*\*/);
    const storage = await app.session.localStorage();
    assert.equal(storage.access, accessToken);
    assert.equal(storage.refresh, refreshToken);
    await waitFor("the mirror", () => mirror(app)?.json.refresh === refreshToken);
  } finally {
    await app.quit();
  }

  // Only the mirror knows this key; after the restart web storage has it too.
  const path = (await import("node:path")).default;
  const fs = (await import("node:fs")).default;
  const file = path.join(fresh.env.XDG_DATA_HOME, "net.velmora.papp", "cache", "local-storage.json");
  const json = JSON.parse(fs.readFileSync(file, "utf8"));
  json.only_in_mirror = "да";
  fs.writeFileSync(file, JSON.stringify(json, null, 2));
  app = await launchApp({ fresh });
  try {
    await waitFor("the restored key", async () => (await app.session.localStorage()).only_in_mirror === "да");
    assert.equal(await waitForFrame(app), ME.username, "still signed in after the restart");
  } finally {
    await app.quit();
  }
});

test("users/me answering 403 returns to the sign-in screen with the token keys empty", async () => {
  await control.scenario({ usersMeStatus: 403 });
  const app = await launchApp();
  try {
    await app.session.waitForSelector(".auth_container");
    const { accessToken, refreshToken } = await control.tokens();
    await app.signIn(accessToken, refreshToken);
    await control.wait({ host: "api", method: "GET", path: "users/me" });
    const m = await waitFor("the cleared mirror", () => {
      const cur = mirror(app);
      return cur && TOKEN_KEYS.every((k) => cur.json[k] === "") && cur;
    });
    assert.deepEqual(TOKEN_KEYS.map((k) => m.json[k]), ["", "", ""]);
    assert.ok(await app.session.exists(".auth_container"));
    assert.equal((await control.log({ host: "api", method: "GET", path: "users/me" })).length, 1, "no second users/me");
  } finally {
    await app.quit();
  }
});

test("a refused events socket is retried every 3 s with the token of that moment", async () => {
  await control.scenario({ socket: "refuse" });
  const app = await launchApp();
  try {
    await app.session.waitForSelector(".auth_container");
    await noteConsole(app);
    const { accessToken, refreshToken } = await control.tokens();
    await app.signIn(accessToken, refreshToken);
    const attempts = await control.wait({ kind: "ws-connect", count: 2, timeout: 15000 });
    for (const a of attempts) assert.match(a.headers.authorization, /^Bearer .+/);
    assert.equal(attempts[0].accepted, false);
    const [refused] = await consoleLines(app, REFUSED);
    const [retry] = await consoleLines(app, RETRY);
    assert.ok(refused && retry, "the page saw the refusal and retried");
    const gap = retry.at - refused.at;
    assert.ok(gap >= 2900 && gap < 6000, `reconnect after ${gap} ms`);
  } finally {
    await app.quit();
  }
});

test("a read failure on the events connection closes it and reconnects 3 s later; a text saying error does not", async () => {
  const app = await launchApp();
  try {
    await noteConsole(app);
    const { accessToken, refreshToken } = await control.tokens();
    await app.signIn(accessToken, refreshToken);
    const [first] = await control.wait({ kind: "ws-connect" });
    assert.equal(first.accepted, true);

    const text = "server error: nothing is wrong";
    await control.push(text);
    const arrived = await waitFor("the text in the page", async () =>
      (await consoleLines(app, MESSAGE)).find((l) => l.text.includes(text)));
    await waitFor("3.5 s after the text on the page's clock", () =>
      app.session.execute("return performance.now() - arguments[0] >= 3500", arrived.at));
    assert.deepEqual(await consoleLines(app, RETRY), [], "a text message never reconnects");
    assert.equal((await control.log({ kind: "ws-connect" })).length, 1, "a text message never reconnects");
    assert.equal((await control.log({ kind: "ws-close" })).length, 0, "nor closes the connection");

    await control.closeSockets({ drop: true });
    const attempts = await control.wait({ kind: "ws-connect", count: 2, timeout: 15000 });
    const failure = (await consoleLines(app, MESSAGE)).find((l) => l.at > arrived.at && l.text.includes("error"));
    const [retry] = await consoleLines(app, RETRY);
    assert.ok(failure && retry, "the page saw the read failure and retried");
    assert.ok(retry.at - failure.at >= 2900, `the reconnect waits 3 s (after ${retry.at - failure.at} ms)`);
    assert.equal(attempts[1].headers.authorization, `Bearer ${(await app.session.localStorage()).access}`);
  } finally {
    await app.quit();
  }
});
