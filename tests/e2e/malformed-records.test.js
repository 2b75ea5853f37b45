// One malformed record from the service never blanks the window: a country
// that is no text and a presence list with entries that are no records, and
// the frame, the pages they feed and the next page all still draw. A presence
// entry shows what it has of the title, episode and translation, and one with
// an unreadable time never hides a fresher one; a user without a name, or with
// one of nothing but spaces and zero-width characters, is not listed; a
// runaway list of 100,000 entries is cut to the readers' bound and drawn at once.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { rows, text } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";
import { ANIME, USERS } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

const frame = (app) =>
  app.session.execute(`return {
    titlebar: document.querySelector('.titlebar') !== null,
    navigation: document.querySelector('.navigation') !== null,
    error: document.querySelector('.render-error')?.textContent ?? null,
  }`);

function openFromNavigation(app, label) {
  return app.session.execute(
    `[...document.querySelectorAll(".navigation-button")].find((b) => b.textContent.includes(arguments[0])).click();`,
    label,
  );
}

test("a non-text country and a presence list with null entries leave the frame and every page drawn", async () => {
  const banned = ANIME.find((a) => a.banned);
  // Far ahead, so the well-formed entry stays fresh however slow the machine is.
  const future = Math.floor(Date.now() / 1000) + 3600;
  await control.scenario({
    rules: [
      { host: "api", method: "GET", path: "i", json: { ip: "127.0.0.1", country: { code: "DE" }, city: 7 } },
      {
        host: "api",
        method: "GET",
        path: "events/presense",
        json: [
          null,
          42,
          "sakura",
          { username: { name: "sakura" }, updated_at: future, anime_title: "Чужая запись", episode: 1 },
          { username: "sakura", updated_at: future, anime_title: "Клинок, рассекающий демонов", episode: 4, translation: "AniLibria", time: 754 },
          { username: "kitsune", updated_at: "давно", anime_title: ["Атака титанов"], episode: null },
        ],
      },
    ],
  });
  const app = await launchSignedIn();
  try {
    await control.wait({ host: "api", path: "i" });

    // A country that is no text is unknown, and unknown counts as restricted.
    assert.equal((await app.secondLaunch([`vmra://anime?id=${banned.id}`])).code, 0);
    await app.session.waitForSelector(".title-content-title", 20000);
    await app.session.waitForSelector(".ban_alert", 15000);
    assert.equal(
      await app.session.execute("return document.querySelector('.title-content-title').textContent"),
      banned.titles.russian,
    );
    assert.deepEqual(await frame(app), { titlebar: true, navigation: true, error: null });
    await app.session.screenshot("malformed-country-anime");

    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".friends-block-element-main-info-plays", 20000);
    const rows = await app.session.execute(
      `return [...document.querySelectorAll(".friends-block-content")[0].querySelectorAll(".friends-block-element")].map((row) => ({
        name: row.querySelector(".friends-block-element-main-info-username").textContent,
        plays: row.querySelector(".friends-block-element-main-info-plays")?.textContent ?? null,
        tag: row.querySelector(".friends-block-element-main-info-tag")?.textContent ?? null,
      }));`,
    );
    const level = (name) => `${USERS.find((u) => u.username === name).level} уровень`;
    assert.deepEqual(rows.slice(0, 3), [
      { name: "sakura", plays: "смотрит Клинок, рассекающий демонов, 4 серия, AniLibria, 12:34", tag: null },
      // A time that is no number cannot be fresh.
      { name: "kitsune", plays: "онлайн", tag: null },
      { name: "tanuki", plays: null, tag: level("tanuki") },
    ]);
    assert.deepEqual(await frame(app), { titlebar: true, navigation: true, error: null });
    await app.session.screenshot("malformed-presence-friends");

    // The next page works as ever.
    await openFromNavigation(app, "Главная");
    await waitFor("the home cards", () =>
      app.session.execute("return document.querySelectorAll('.index-block-content-element').length > 0"), { timeout: 20000 });
    assert.deepEqual(await frame(app), { titlebar: true, navigation: true, error: null });
  } finally {
    await app.quit();
  }
});

const user = (name) => USERS.find((u) => u.username === name);

test("a presence entry leaves out the title, episode or translation it lacks; users without a name or with a blank one are not listed", async () => {
  const future = Math.floor(Date.now() / 1000) + 3600;
  await control.scenario({
    rules: [
      {
        host: "api",
        method: "GET",
        path: "users/friends/my",
        json: {
          content: [
            { target: user("sakura") },
            { target: { id: "0d3c0090-7a1e-4b2c-9f00-000000000090", username: 42, level: 3 } },
            { target: user("hikari") },
            { target: { id: "0d3c0091-7a1e-4b2c-9f00-000000000091", username: "", level: 4 } },
            { target: user("kitsune") },
            { target: { id: "0d3c0093-7a1e-4b2c-9f00-000000000093", username: "   ", level: 5 } },
            { target: user("tanuki") },
            { target: { id: "0d3c0094-7a1e-4b2c-9f00-000000000094", username: "\u200b\u2060\ufeff", level: 6 } },
          ],
          count: 8,
        },
      },
      {
        host: "api",
        method: "GET",
        path: "events/presense",
        json: [
          // A time that cannot be read is the oldest: it does not hide the fresher entry after it.
          { username: "sakura", updated_at: "давно", anime_title: "Старое", episode: 1, translation: "AniDUB", time: 1 },
          { username: "sakura", updated_at: future, anime_title: null, episode: 4, translation: "AniLibria", time: 754 },
          { username: "tanuki", updated_at: future, anime_title: " \u200b ", episode: 2, translation: "AniDUB", time: -40 },
          { username: "hikari", updated_at: future, anime_title: "Провожающая в последний путь Фрирен", episode: "7", translation: 5 },
          { username: "kitsune", updated_at: future, anime_title: [], episode: {}, translation: null, time: 5 },
        ],
      },
      {
        host: "api",
        method: "GET",
        path: "app2/users/search/",
        json: {
          content: [
            { id: "0d3c0092-7a1e-4b2c-9f00-000000000092", username: { name: "kitsune" }, level: 2 },
            { id: "0d3c0095-7a1e-4b2c-9f00-000000000095", username: "  ", level: 2 },
            user("kitsune"),
            { id: "0d3c0096-7a1e-4b2c-9f00-000000000096", username: "\u200b\u200d", level: 2 },
          ],
        },
      },
    ],
  });
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".friends-block-element-main-info-plays", 20000);
    assert.deepEqual(await rows(app, 0), [
      { name: "sakura", plays: "смотрит 4 серия, AniLibria, 12:34", tag: null },
      { name: "hikari", plays: "смотрит Провожающая в последний путь Фрирен, 00:00", tag: null },
      // Nothing left to tell: the level shows instead.
      { name: "kitsune", plays: null, tag: `${user("kitsune").level} уровень` },
      // A blank title is left out; a position below 0 is the start.
      { name: "tanuki", plays: "смотрит 2 серия, AniDUB, 00:00", tag: null },
    ], "no row without a name or with one of nothing but spaces and zero-width characters");
    assert.deepEqual(await frame(app), { titlebar: true, navigation: true, error: null });
    await app.session.screenshot("malformed-presence-fields-friends");

    await app.session.type("input.search_input", "ki");
    await waitFor("the search results", async () => (await rows(app, null)).map((r) => r.name).join() === "kitsune");

    assert.equal((await app.secondLaunch(["vmra://profile?username=sakura"])).code, 0);
    await app.session.waitForSelector(".profile-avatar-block-info-username");
    await waitFor("the presence line", async () => (await text(app, ".profile-element-main-info-plays")) !== "");
    assert.equal(await text(app, ".profile-element-main-info-plays"), "смотрит 4 серия, AniLibria, 12:34");
    await app.session.screenshot("malformed-presence-fields-profile");
  } finally {
    await app.quit();
  }
});

// The readers' bounds (LIST_BOUNDS in ui/core/readers.ts) for these lists.
const TITLES_BOUND = 1_000;
const USERS_BOUND = 1_000;
const FRIEND_PAGES_BOUND = 1_000;
const RUNAWAY = 100_000;
// Ten megabytes come over the wire and are parsed before the readers cut:
// on a loaded machine that alone takes seconds.
const RUNAWAY_WAIT_MS = 60_000;

test("an answer of 100,000 titles or friends is cut to the readers' bound and the page draws it", async () => {
  const titles = Array.from({ length: RUNAWAY }, (_, i) => ({ id: 10_000 + i, titles: { russian: `Тайтл ${i}` }, poster: ANIME[0].poster }));
  const friends = Array.from({ length: RUNAWAY }, (_, i) => ({
    target: { id: `0d3c${i}-7a1e-4b2c-9f00-runaway`, username: `runaway${i}`, level: 1 },
  }));
  await control.scenario({
    rules: [
      { host: "api", method: "GET", path: "anime/filter", query: { in_rotate: "true" }, json: titles },
      { host: "api", method: "GET", path: "users/friends/my", json: { content: friends, count: RUNAWAY } },
    ],
  });
  const app = await launchSignedIn();
  try {
    // The first home block got the runaway answer: it draws its first cards and stores the bound.
    await waitFor("the first block's file", () => JSON.parse(app.readHostFile("home_0.json") ?? "[]").length === TITLES_BOUND, {
      timeout: RUNAWAY_WAIT_MS,
    });
    await waitFor("the first block's cards", async () =>
      (await app.session.execute("return document.querySelector('.index-block-content-element-info-title')?.textContent")) === "Тайтл 0");
    // The other blocks and the title cache are as ever: the cache holds the bound and their titles.
    await waitFor("the title cache", () => {
      const cache = JSON.parse(app.readHostFile("animes.json") ?? "[]");
      return cache.length > TITLES_BOUND && cache.length <= TITLES_BOUND + ANIME.length;
    });
    assert.deepEqual(await frame(app), { titlebar: true, navigation: true, error: null });
    await app.session.screenshot("runaway-list-home");

    await openFromNavigation(app, "Друзья");
    await waitFor("the bounded friends list", async () =>
      (await app.session.execute("return document.querySelectorAll('.friends-block-content')[0]?.querySelectorAll('.friends-block-element').length ?? 0")) === USERS_BOUND,
    { timeout: RUNAWAY_WAIT_MS });
    assert.equal(await text(app, ".friends-block-element-main-info-username"), "runaway0");
    assert.equal(await text(app, ".friends-block-count"), `(${RUNAWAY})`);
    assert.equal(await app.session.execute("return document.querySelectorAll('.pages-list-page').length"), FRIEND_PAGES_BOUND);
    const [presence] = await control.wait({ host: "api", method: "GET", path: "events/presense" });
    assert.equal(presence.query.users.split(",").length, USERS_BOUND);
    assert.deepEqual(await frame(app), { titlebar: true, navigation: true, error: null });
    await app.session.screenshot("runaway-list-friends");
  } finally {
    await app.quit();
  }
});
