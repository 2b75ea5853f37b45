// The icons in the real window when the web-font service cannot be had: the
// face the client carries draws every icon (title bar, navigation, player),
// while with the service there its own face is asked for and used first.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchApp, luminance, pixelsIn, waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { FROM_START, openPlayer, showControls } from "./player-flow.js";

const { control } = useStandin();

const SERVICE_FAMILY = "Material Symbols Rounded";
const FALLBACK_FAMILY = "Material Symbols Rounded Fallback";

// For each icon: its name, the width its text is laid out at and the width of
// its square box (one em, as drawn, scaled with its button). A drawn icon's
// text is as wide as the box; its name spelt in the text font is several
// times wider.
const ICONS = `
  return [...document.querySelectorAll(arguments[0])].map((icon) => {
    const range = document.createRange();
    range.selectNodeContents(icon);
    return {
      name: icon.textContent,
      text: range.getBoundingClientRect().width,
      box: icon.getBoundingClientRect().width,
      visibility: getComputedStyle(icon).visibility,
    };
  });`;

const FACES = `
  return [...document.fonts].filter((f) => f.family.replace(/"/g, "").startsWith("Material Symbols"))
    .map((f) => [f.family.replace(/"/g, ""), f.status]);`;

/**
 * Waits until the icons of `css` are all drawn, `count` of them (when given)
 * and among them every name of `including`; answers their names.
 */
async function drawnIcons(app, css, { count, including = [] } = {}) {
  const icons = await waitFor(`the icons of ${css} drawn`, async () => {
    const found = await app.session.execute(ICONS, css);
    const names = found.map((i) => i.name);
    return (count === undefined ? found.length > 0 : found.length === count) &&
      including.every((name) => names.includes(name)) &&
      found.every((i) => i.visibility === "visible" && i.box > 10 && Math.abs(i.text - i.box) <= 1) && found;
  }, { timeout: 10000 }).catch(async (error) => {
    const faces = await app.session.execute(FACES);
    const ready = await app.session.execute("return document.documentElement.className");
    throw new Error(`${error.message}: ${JSON.stringify(await app.session.execute(ICONS, css))}; faces ${JSON.stringify(faces)}; root class "${ready}"`);
  });
  return icons.map((i) => i.name);
}

/** Whether an icon shows in `rect`: its strokes stand out from the button behind them. */
function iconPainted(png, rect) {
  const light = pixelsIn(png, rect).map(luminance);
  return Math.max(...light) - Math.min(...light) > 50;
}

const TITLE_BAR_BUTTONS = `
  return [...document.querySelectorAll(".titlebar-button")].map((b) => {
    const r = b.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });`;

/** Waits until a screenshot shows all four title-bar icons; keeps the last one as `name`. */
async function titleBarPainted(app, name, timeout = 10000) {
  const buttons = await app.session.execute(TITLE_BAR_BUTTONS);
  assert.equal(buttons.length, 4);
  let painted = [];
  await waitFor("the title-bar icons on the screen", async () => {
    const png = await app.session.screenshotPixels(name);
    painted = buttons.map((rect) => iconPainted(png, rect));
    return painted.every(Boolean);
  }, { timeout, interval: 250 }).catch((error) => {
    throw new Error(`${error.message}: painted ${JSON.stringify(painted)}`);
  });
}

async function signIn(app) {
  const { accessToken, refreshToken } = await control.tokens();
  assert.equal((await app.signIn(accessToken, refreshToken)).code, 0);
  await app.session.waitForSelector(".page.fs .nav-user-info-username", 20000);
}

test("with the web-font host refusing, the title bar, navigation and player icons are drawn", async () => {
  await control.scenario({ rules: [{ host: "fonts", reset: true }] });
  const app = await launchApp();
  try {
    // Sign-in screen: home, minimise, maximise and close in the title bar.
    await app.session.waitForSelector(".auth_container");
    assert.deepEqual(await drawnIcons(app, ".titlebar .material-symbols-rounded", { count: 4 }), ["home", "minimize", "stop", "close"]);
    await titleBarPainted(app, "icons-offline-sign-in");
    // The service was asked first; its icon face never came.
    await control.wait({ host: "fonts", path: "css2" });
    assert.ok(!(await app.session.execute(FACES)).some(([family, status]) => family === SERVICE_FAMILY && status === "loaded"));

    // Signed in: the navigation's page buttons and user controls.
    await signIn(app);
    // The labels and the user block show while the pointer is over the strip.
    await app.session.hover(".navigation");
    assert.deepEqual(await drawnIcons(app, ".navigation .material-symbols-rounded", { count: 6 }), [
      "search", "home", "bookmark", "group_search", "settings", "logout",
    ]);
    const frame = await app.session.screenshotPixels("icons-offline-navigation");
    for (const rect of await app.session.execute(
      "return [...document.querySelectorAll('.navigation-button .material-symbols-rounded')].map((i) => { const r = i.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; })")) {
      assert.ok(iconPainted(frame, rect), "a navigation icon is painted");
    }

    // The player's control buttons.
    await openPlayer(app.session, FROM_START.animeId);
    await showControls(app.session);
    const player = await drawnIcons(app, ".video_container_space .material-symbols-rounded", {
      including: ["volume_up", "settings", "picture_in_picture", "fullscreen", "horizontal_split", "language_japanese_kana"],
    });
    assert.ok(player.length >= 6, `${player}`);
    await showControls(app.session);
    await app.session.screenshot("icons-offline-player");
  } finally {
    await app.quit();
  }
});

test("with the icon sheet answered but its font file refused, the title-bar icons are drawn", async () => {
  await control.scenario({ rules: [{ host: "fonts", path: "files/material-symbols-rounded", reset: true }] });
  const app = await launchApp();
  try {
    await control.wait({ host: "fonts", path: "files/material-symbols-rounded" });
    assert.deepEqual(await drawnIcons(app, ".titlebar .material-symbols-rounded", { count: 4 }), ["home", "minimize", "stop", "close"]);
    await waitFor("the service's face failed", async () =>
      (await app.session.execute(FACES)).some(([family, status]) => family === SERVICE_FAMILY && status === "error"));
    await titleBarPainted(app, "icons-offline-font-file-refused");
  } finally {
    await app.quit();
  }
});

test("with the icon sheet answered but its font file never coming, the title-bar icons are drawn after the wait for it", async () => {
  await control.scenario({ rules: [{ host: "fonts", path: "files/material-symbols-rounded", hang: true }] });
  const app = await launchApp({ pageLoadStrategy: "none" });
  try {
    await control.wait({ host: "fonts", path: "files/material-symbols-rounded" });
    await app.session.waitForSelector(".titlebar .material-symbols-rounded");
    assert.deepEqual(await drawnIcons(app, ".titlebar .material-symbols-rounded", { count: 4 }), ["home", "minimize", "stop", "close"]);
    // A blocking face is waited for a few seconds before another stands in.
    await titleBarPainted(app, "icons-offline-font-file-hangs", 20000);
    // The web view gives the face up after a while (status "error"); the file never came.
    const faces = await app.session.execute(FACES);
    assert.ok(!faces.some(([family, status]) => family === SERVICE_FAMILY && status === "loaded"), JSON.stringify(faces));
    assert.equal((await control.log({ host: "fonts", path: "files/material-symbols-rounded" }))[0].status, undefined);
  } finally {
    await app.quit();
  }
});

test("with the web-font service answering, its icon face is fetched, loaded and named first", async () => {
  const app = await launchApp();
  try {
    await control.wait({ host: "fonts", path: "files/material-symbols-rounded.woff2" });
    await waitFor("the service's face loaded", async () =>
      (await app.session.execute(FACES)).some(([family, status]) => family === SERVICE_FAMILY && status === "loaded"));
    assert.deepEqual(await drawnIcons(app, ".titlebar .material-symbols-rounded", { count: 4 }), ["home", "minimize", "stop", "close"]);
    const families = await app.session.execute(
      "return getComputedStyle(document.querySelector('.titlebar .material-symbols-rounded')).fontFamily");
    assert.deepEqual(families.split(",").map((f) => f.trim().replace(/"/g, "")), [SERVICE_FAMILY, FALLBACK_FAMILY]);
  } finally {
    await app.quit();
  }
});
