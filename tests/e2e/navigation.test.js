// The window stays the client's own: a link the user clicks, a link with a
// target and window.open go to the user's browser (here a recorder installed
// as the desktop's default browser), every other navigation leaves the page
// where it is, and no frame inside the page loads anything or reaches the host.
// In the side navigation, the settings gear opens the settings however fast
// the pointer that clicks it arrives.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { freshEnv, launchApp, startStandinForTests, waitFor } from "./harness.js";

const SITE = "https://127.0.0.1:47804";
const PAGE = "velmora://localhost/index.html";

let standin;
let control;
let app;
let opened;

// The desktop's default handler for web addresses: a script that writes down
// every address it is asked to open.
function installRecordingBrowser(fresh) {
  const log = path.join(fresh.base, "opened.txt");
  const program = path.join(fresh.base, "browser.sh");
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(program, 0o755);
  const applications = path.join(fresh.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    path.join(applications, "recording-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${program} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    path.join(fresh.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n",
  );
  return () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
}

before(async () => {
  ({ standin, control } = await startStandinForTests());
  const fresh = freshEnv();
  opened = installRecordingBrowser(fresh);
  app = await launchApp({ fresh });
  await app.session.waitForSelector("#root *");
});
after(async () => {
  await app?.quit();
  await standin?.close();
});

// Puts a clickable element above the page's own content.
async function place(id, html, top) {
  await app.session.execute(
    `const [id, html, top] = arguments;
     document.getElementById(id)?.remove();
     const box = document.createElement("div");
     box.innerHTML = html;
     const el = box.firstElementChild;
     el.id = id;
     el.style.cssText = "position:fixed;left:40px;top:" + top + "px;z-index:2147483647;font-size:24px;background:#fff;color:#000";
     document.body.appendChild(el);`,
    id,
    html,
    top,
  );
}

// Requests the stand-in's web site logs in order: once `name` is there,
// anything the page asked for before it has had its chance to arrive.
async function marker(name) {
  await app.session.execute(`fetch(arguments[0]).catch(() => {})`, `${SITE}/${name}`);
  await control.wait({ host: "website", path: `/${name}` });
}

async function pageIsIntact(stamp) {
  assert.equal(await app.session.execute("return location.href"), PAGE);
  assert.equal(await app.session.execute("return window.__stamp"), stamp, "the same document, never reloaded");
  assert.ok(await app.session.exists("#root *"), "the client's UI is still shown");
}

test("a clicked link, a link with a target and window.open open in the browser; the page stays", async () => {
  const stamp = Math.random();
  await app.session.execute("window.__stamp = arguments[0]", stamp);
  await place("outside-scope", `<a href="vmra://anime?id=1">vmra</a>`, 80);
  await place("link", `<a href="${SITE}/anime/7?q=%D0%AF&x=1">site</a>`, 140);
  await place("blank", `<a href="${SITE}/blank" target="_blank">new tab</a>`, 200);
  await place("opens", `<button onclick="window.__opened = window.open('${SITE}/opened')">open</button>`, 260);

  // Not in the opener's scope: nothing opens, and nothing navigates.
  await app.session.pointerClick("#outside-scope");
  await app.session.pointerClick("#link");
  await app.session.pointerClick("#blank");
  await app.session.pointerClick("#opens");
  const got = await waitFor("three addresses in the browser", () => opened().length >= 3 && opened());
  assert.deepEqual(got, [`${SITE}/anime/7?q=%D0%AF&x=1`, `${SITE}/blank`, `${SITE}/opened`]);
  assert.equal(await app.session.execute("return window.__opened"), null, "no second window of the page");

  await marker("after-clicks");
  const visits = await control.log({ host: "website" });
  assert.deepEqual(
    visits.map((e) => e.path),
    ["/after-clicks"],
    "the web view itself loaded none of them",
  );
  await pageIsIntact(stamp);
  await app.session.screenshot("navigation-after-link-clicks");
});

test("scripted navigations, a file: address and script-opened windows leave the page where it is", async () => {
  await control.clearLog();
  const before = opened().length;
  const stamp = Math.random();
  await app.session.execute("window.__stamp = arguments[0]", stamp);
  const attempts = [
    `location.href = "${SITE}/scripted-href"`,
    `location.assign("${SITE}/scripted-assign")`,
    `location.replace("${SITE}/scripted-replace")`,
    `window.__opened = window.open("${SITE}/scripted-open")`,
    `location.href = "file:///etc/hostname"`,
    `location.href = "data:text/html,<p>elsewhere</p>"`,
    `location.href = "about:blank"`,
  ];
  for (const attempt of attempts) await app.session.execute(attempt);

  await marker("after-scripts");
  assert.deepEqual((await control.log({ host: "website" })).map((e) => e.path), ["/after-scripts"]);
  assert.equal(opened().length, before, "a script opens no browser");
  assert.equal(await app.session.execute("return window.__opened"), null);
  await pageIsIntact(stamp);
});

test("a frame inside the page loads nothing and has no way to the host", async () => {
  await control.clearLog();
  const result = await app.session.executeAsync(`const done = arguments[0];
    const heard = [];
    const previous = window.__velmoraIpc;
    window.__velmoraIpc = { callback(id, data) { if (id === 6161) heard.push(data.payload); else if (previous) previous.callback(id, data); } };
    const post = window.__velmoraPost;
    (async () => {
      await post("plugin:event|listen", { event: "deep-link://new-url", target: { kind: "Any" }, handler: 6161 });

      const foreign = document.createElement("iframe");
      foreign.src = "${SITE}/framed";
      document.body.appendChild(foreign);

      // Code in a frame, as foreign content would run there.
      const inner = document.createElement("iframe");
      document.body.appendChild(inner);
      const frame = inner.contentWindow;
      const reach = frame.eval(\`({
        handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc),
        poster: typeof window.__velmoraPost,
      })\`);
      // The carrier answers only in the top frame: a call event in the frame goes nowhere.
      const answers = [];
      frame.document.addEventListener("velmora-bridge-answer", (e) => answers.push(e.detail));
      for (const [cmd, args] of [
        ["read_json", { filename: "local-storage.json" }],
        ["plugin:opener|open_url", { url: "${SITE}/from-frame" }],
        ["plugin:event|emit", { event: "deep-link://new-url", payload: ["vmra://auth?access=a&refresh=b"] }],
      ]) {
        frame.document.dispatchEvent(new frame.CustomEvent("velmora-bridge-call", { detail: { id: 1, message: { cmd, args } } }));
      }

      // The page's own emit is heard: the listener works.
      await post("plugin:event|emit", { event: "deep-link://new-url", payload: ["vmra://anime?id=5"] });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      done({ reach, answers, heard, foreign: foreign.contentWindow.location.href, pageHandler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) });
    })().catch((e) => done({ error: String(e) }));`);

  assert.deepEqual(result.reach, { handler: "undefined", poster: "undefined" });
  assert.equal(result.pageHandler, "undefined", "not even the page's own scripts post to the host directly");
  assert.deepEqual(result.answers, []);
  assert.deepEqual(result.heard, [["vmra://anime?id=5"]], "only the page's own event reached the listener");
  assert.equal(result.foreign, "about:blank", "the foreign frame never loaded");

  await marker("after-frames");
  assert.deepEqual((await control.log({ host: "website" })).map((e) => e.path), ["/after-frames"]);
  assert.ok(!opened().some((url) => url.includes("from-frame")));
});

test("a click that lands on the settings gear as the pointer arrives opens the settings, not the profile", async () => {
  // The links the first test placed over the strip go first.
  await app.session.execute(`for (const id of ["outside-scope", "link", "blank", "opens"]) document.getElementById(id)?.remove();`);
  const { accessToken, refreshToken } = await control.tokens();
  assert.equal((await app.signIn(accessToken, refreshToken)).code, 0);
  await app.session.waitForSelector(".page.fs .nav-user-info-username", 20000);
  // The gear shows only on the unfolded strip: the pointer comes to the strip first.
  await app.session.hover("nav.navigation");
  await waitFor("the unfolded user block", () =>
    app.session.execute("return getComputedStyle(document.querySelector('.nav-user')).opacity === '1'"));
  assert.equal(await app.session.exists(".nav-user-settings:hover"), false, "the pointer is not on the gear yet");

  // WebDriver's element click: the pointer goes onto the gear, presses and
  // releases at once, as a quick hand does.
  await app.session.click(".nav-user-settings");
  const shown = await waitFor("a page after the click", () =>
    app.session.execute(`return document.querySelector("input[placeholder='Поиск по параметрам']") ? "settings"
      : document.querySelector(".profile-block") ? "profile" : null`));
  assert.equal(shown, "settings");
  await app.session.screenshot("navigation-gear-settings");
});
