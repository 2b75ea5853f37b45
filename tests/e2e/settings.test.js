// The settings page in the real window against the stand-in: the filter, a
// preference stored through the mirror, the password change and the version.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { CURRENT_VERSION } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

const FILTER = "input[placeholder='Поиск по параметрам']";

/** Signs in through the deep-link hand-over and opens the settings page from the navigation. */
async function openSettings() {
  const app = await launchSignedIn();
  try {
    await app.session.hover("nav.navigation");
    await app.session.waitForSelector(".nav-user.hover");
    // The user block fades in; its buttons take clicks once it is fully there.
    await waitFor("the unfolded user block", () =>
      app.session.execute("return getComputedStyle(document.querySelector('.nav-user')).opacity === '1'"));
    // Over the settings button the block around it stops opening the profile.
    await app.session.hover(".nav-user-settings");
    await app.session.pointerClick(".nav-user-settings");
    await app.session.waitForSelector(`.index-block ${FILTER}`);
    // Away from the navigation, which folds back and frees the rows' left side.
    await app.session.hover(".index-block");
    await waitFor("the folded navigation", () =>
      app.session.execute("return !document.elementFromPoint(200, 300)?.closest('nav')"));
    return app;
  } catch (error) {
    await app.quit();
    throw error;
  }
}

/** Clicks an element once it is in view and nothing lies over its centre. */
async function clickFree(app, css) {
  await app.session.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })", css);
  await waitFor(`${css} to be free`, () =>
    app.session.execute(
      `const el = document.querySelector(arguments[0]);
       const box = el.getBoundingClientRect();
       return el.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));`,
      css,
    ));
  await app.session.click(css);
}

/** The titles of the rows the filter shows, in page order. */
function shownTitles(app) {
  return app.session.execute(
    "return [...document.querySelectorAll('.settings-setting:not([hidden]) .settings-setting-title')].map((t) => t.textContent)",
  );
}

test("the page shows the version with the OS type and the connection; the filter narrows and marks the rows", async () => {
  const app = await openSettings();
  try {
    await app.session.waitForText(`${CURRENT_VERSION} (linux)`);
    // The connection block fills in from the stand-in's "/i".
    await app.session.waitForText("IP: 127.0.0.1");
    assert.equal((await shownTitles(app)).length, 8);
    // Let the fonts and the page switch settle before the picture.
    await app.session.executeAsync("document.fonts.ready.then(() => arguments[0]())");
    await app.session.screenshot("settings");

    await app.session.type(FILTER, "DISCORD");
    await waitFor("the filtered rows", async () => (await shownTitles(app)).length === 1);
    assert.deepEqual(await shownTitles(app), ["Отображение активности в Discord"]);
    assert.equal(await app.session.execute(`return document.querySelector("${FILTER}").value`), "discord");
    await waitFor("the mark", () =>
      app.session.execute("return document.querySelector('.queried-setting')?.textContent === 'Discord'"));
    await app.session.screenshot("settings-filtered");

    await app.session.type(FILTER, "(");
    await waitFor("the bracket row", async () =>
      JSON.stringify(await shownTitles(app)) === JSON.stringify(["Пропуск моментов (опенинги/эндинги)"]));

    // The lower rows, with the favourite field's suggestions showing.
    await app.session.type(FILTER, " ");
    await waitFor("every row again", async () => (await shownTitles(app)).length === 8);
    await app.session.type("input[placeholder='Начните писать']", "ani");
    await app.session.waitForText("AniMedia");
    await app.session.execute("document.querySelector('.index-block').scrollTop = 1e6");
    await app.session.screenshot("settings-lower");
  } finally {
    await app.quit();
  }
});

test("turning the Discord activity off stores the preference in web storage and its mirror file", async () => {
  const app = await openSettings();
  try {
    const row = "section[aria-label='Отображение активности в Discord']";
    await app.session.waitForText("Текущее значение: Включено");
    await clickFree(app, `${row} button`);
    await app.session.waitForText("Текущее значение: Выключено");
    assert.equal((await app.session.localStorage()).discord_rich_presence_disabled, "true");
    await waitFor("the mirror", () => {
      const text = app.readHostFile("local-storage.json");
      return text !== null && JSON.parse(text).discord_rich_presence_disabled === "true";
    });
  } finally {
    await app.quit();
  }
});

test("a password change reaches the service with the bearer token and empties the fields", async () => {
  const app = await openSettings();
  try {
    const fields = "section[aria-label='Смена пароля'] input[type='password']";
    await app.session.type(`${fields}:nth-of-type(1)`, "velmora-new-2");
    await app.session.type(`${fields}:nth-of-type(2)`, "velmora-new-2");
    await clickFree(app, "section[aria-label='Смена пароля'] button");
    await app.session.waitForText("Пароль успешно изменен!");
    const [request] = await control.wait({ host: "api", method: "POST", path: "app2/users/update/password" });
    assert.deepEqual(request.json, { password: "velmora-new-2" });
    assert.equal(request.status, 200);
    const storage = await app.session.localStorage();
    assert.equal(request.headers.authorization, `Bearer ${storage.access}`);
    assert.deepEqual(
      await app.session.execute(`return [...document.querySelectorAll("${fields}")].map((f) => f.value)`),
      ["", ""],
    );

    // A short one never leaves the page.
    await app.session.type(`${fields}:nth-of-type(1)`, "short");
    await app.session.type(`${fields}:nth-of-type(2)`, "short");
    await clickFree(app, "section[aria-label='Смена пароля'] button");
    await app.session.waitForText("Пароль слишком ненадежный!");
    assert.equal((await control.log({ host: "api", method: "POST", path: "app2/users/update/password" })).length, 1);
  } finally {
    await app.quit();
  }
});
