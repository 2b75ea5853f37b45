// Friends, profiles and the library in the real window against the stand-in:
// presence lines and level tags, one load per opening of the friends page,
// accepting a request, the user search, the own profile's avatar upload,
// another user's friendship button, and the recently watched titles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { waitFor } from "./harness.js";
import { level, openFromNavigation, rows, text } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";
import { ANIME, ME, USERS } from "../standin/data.js";
import { png } from "../standin/lib/png.js";

const { control, launchSignedIn } = useStandin();

test("the friends page shows presence lines and level tags, and accepting a request sends the PUT", async () => {
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".friends-block-element-main-info-plays");
    assert.equal(await text(app, ".friends-block-content .index-page-block-title"), "Друзья (12)");
    const friends = await rows(app, 0);
    assert.deepEqual(friends, [
      { name: "sakura", plays: "смотрит Клинок, рассекающий демонов, 4 серия, AniLibria, 12:34", tag: null },
      { name: "kitsune", plays: "онлайн", tag: null },
      { name: "tanuki", plays: null, tag: `${level("tanuki")} уровень` },
      { name: "yuki-onna", plays: null, tag: `${level("yuki-onna")} уровень` },
      { name: "hikari", plays: "смотрит Провожающая в последний путь Фрирен, 7 серия, ТО Дубляжная, 01:02:05", tag: null },
    ]);
    assert.deepEqual(
      await app.session.execute("return [...document.querySelectorAll('.pages-list-page')].map((p) => p.textContent)"),
      ["1", "2", "3"],
    );
    const [presence] = await control.wait({ host: "api", path: "events/presense" });
    assert.equal(presence.query.users, "sakura,kitsune,tanuki,yuki-onna,hikari");
    assert.deepEqual(
      (await rows(app, 1)).map((r) => r.name),
      ["ronin", "neko_chan"],
    );
    await app.session.screenshot("friends");

    await app.session.click(".friend-requests-buttons button");
    await app.session.waitForText("Заявка принята");
    const puts = await control.log({ host: "api", method: "PUT" });
    assert.deepEqual(puts.map((e) => [e.path, e.status]), [["/users/friends/requests/ronin", 200]]);
    assert.ok(await app.session.exists(".friends-block-split-page"), "the page stays on the friends lists");

    // Page 3 holds the last two friends.
    await app.session.execute("document.querySelectorAll('.pages-list-page')[2].click()");
    // The accepted sender is a friend now, the last one.
    await waitFor("page 3", async () => (await rows(app, 0)).map((r) => r.name).join() === "akira,ren,ronin");
  } finally {
    await app.quit();
  }
});

test("each opening of the friends page asks for its first page, the presence and the requests once", async () => {
  const app = await launchSignedIn();
  try {
    await app.session.waitForSelector(".index-block-content-element");
    for (const opening of [1, 2]) {
      await control.clearLog();
      await openFromNavigation(app, "Друзья");
      await app.session.waitForSelector(".friends-block-element-main-info-plays");
      await app.session.waitForSelector(".friend-requests-buttons button");
      // The home page asks for its blocks only after the friends page is gone:
      // by then everything the friends page sent is in the log.
      await openFromNavigation(app, "Главная");
      await control.wait({ host: "api", method: "GET", path: "anime/filter", count: 4 });
      const log = await control.log({ host: "api" });
      const gets = (path) => log.filter((e) => e.method === "GET" && e.path === path).map((e) => e.rawQuery);
      assert.deepEqual(gets("/users/friends/my"), ["size=5&page=0"], `opening ${opening}`);
      assert.deepEqual(gets("/events/presense"), ["users=sakura,kitsune,tanuki,yuki-onna,hikari"], `opening ${opening}`);
      assert.deepEqual(gets("/users/friends/requests/received"), ["size=5&page=0"], `opening ${opening}`);
      // Anything else on these paths is the web view's CORS preflight before
      // a request with the bearer token, not a second load.
      const others = log.filter((e) => e.method !== "GET" && /^\/(users\/friends|events)\//.test(e.path));
      assert.ok(others.every((e) => e.method === "OPTIONS"), JSON.stringify(others.map((e) => `${e.method} ${e.path}`)));
      await app.session.waitForSelector(".index-block-content-element");
    }
  } finally {
    await app.quit();
  }
});

test("the user search sends one request with the text as one path segment and lists the users found", async () => {
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".friends-block-element");
    await app.session.type("input.search_input", "ki/?#");
    await app.session.waitForText('Поиск "ki/?#":');
    const [search] = await control.wait({ host: "api", path: "app2/users/search/" });
    assert.equal(search.path, "/app2/users/search/ki%2F%3F%23");
    assert.equal(search.rawQuery, "");
    await waitFor("the search to end", async () => !(await app.session.exists(".search_loader")));
    assert.equal((await control.log({ host: "api", method: "GET", path: "app2/users/search/" })).length, 1);

    await app.session.type("input.search_input", "ki");
    const found = USERS.filter((u) => u.username.includes("ki")).map((u) => u.username).join();
    await waitFor("the users found", async () => (await rows(app, null)).map((r) => r.name).join() === found);
    await app.session.screenshot("friends-search");
    await app.session.click(".friends-block-element");
    await app.session.waitForSelector(".profile-avatar-block-info-username");
    assert.equal(await text(app, ".profile-avatar-block-info-username"), "@kitsune");
  } finally {
    await app.quit();
  }
});

test("the own profile has the pickers and the hint; an avatar is uploaded as a 250 x 250 PNG, a non-picture not at all", async () => {
  const app = await launchSignedIn();
  try {
    await app.session.execute("document.querySelector('.nav-user').click()");
    await app.session.waitForSelector(".profile-avatar-change-input");
    assert.equal(
      await text(app, ".profile-avatar-block-info-username"),
      `@${ME.username}arrow_left_altэто ваше имя пользователя`,
    );
    assert.ok(await app.session.exists(".profile-banner-change-input"));
    assert.equal(await app.session.exists(".profile-avatar-block-info-buttons button"), false);
    assert.equal(await text(app, ".profile-card-right"), String(ME.level));
    await app.session.screenshot("profile-own");

    const notPicture = path.join(app.base, "notes.txt");
    writeFileSync(notPicture, "это не картинка\n");
    const avatar = path.join(app.base, "avatar.png");
    writeFileSync(avatar, png(400, 100, "#3a6e8f", { stripe: true }));
    const input = await app.session.find(".profile-avatar-change-input");

    await app.session.cmd("POST", `/element/${input}/value`, { text: notPicture });
    await app.session.waitForText("Произошла ошибка");
    assert.deepEqual(await control.log({ host: "api", method: "POST", path: "media/a/upload/" }), []);

    await app.session.cmd("POST", `/element/${input}/value`, { text: avatar });
    const [upload] = await control.wait({ host: "api", method: "POST", path: "media/a/upload/avatar" });
    assert.match(upload.headers["content-type"], /^multipart\/form-data; boundary=/);
    assert.equal(upload.parts.length, 1);
    assert.equal(upload.parts[0].name, "upload");
    assert.equal(upload.parts[0].contentType, "image/png");
    const sentPng = Buffer.from(upload.parts[0].base64, "base64");
    assert.equal(sentPng.subarray(1, 4).toString("ascii"), "PNG");
    assert.deepEqual([sentPng.readUInt32BE(16), sentPng.readUInt32BE(20)], [250, 250]);
    await app.session.waitForText("Аватар будет обновлен в скором времени");
    assert.match(
      await app.session.execute("return document.querySelector('.profile-avatar-avatar-image').src"),
      /^data:image\/png;base64,/,
    );
    assert.equal((await control.log({ host: "api", method: "POST", path: "media/a/upload/" })).length, 1);
    await app.session.screenshot("profile-avatar-uploaded");
  } finally {
    await app.quit();
  }
});

test("another user's profile from a deep link shows the friendship button, whose clicks remove and request the friend", async () => {
  const app = await launchSignedIn();
  try {
    assert.equal((await app.secondLaunch(["vmra://profile?username=sakura"])).code, 0);
    await app.session.waitForSelector(".profile-avatar-block-info-buttons button");
    assert.equal(await text(app, ".profile-avatar-block-info-username"), "@sakura");
    assert.equal(await app.session.exists(".profile-banner-change-input"), false);
    await app.session.waitForText("смотрит Клинок, рассекающий демонов, 4 серия, AniLibria");
    assert.equal(await text(app, ".profile-avatar-block-info-buttons button"), "Удалить из друзей");
    await app.session.screenshot("profile-other");

    const button = ".profile-avatar-block-info-buttons button";
    await app.session.click(button);
    await waitFor("the removal", async () => (await text(app, button)) === "Добавить в друзья");
    await app.session.click(button);
    await waitFor("the request", async () => (await text(app, button)) === "Заявка отправлена");
    await app.session.click(button);
    const changes = await control.log({ host: "api", path: "users/friends/" });
    assert.deepEqual(
      changes.filter((e) => e.method === "PUT" || e.method === "DELETE").map((e) => `${e.method} ${e.path} ${e.status}`),
      ["DELETE /users/friends/sakura 200", "PUT /users/friends/requests/sakura 200"],
    );
  } finally {
    await app.quit();
  }
});

test("the library shows the recently watched titles as cards", async () => {
  const app = await launchSignedIn();
  try {
    // The home page shown after sign-in fills the title cache with its four
    // blocks' titles; once it has, the library must leave the file as it is.
    const homeTitles = ANIME.filter(
      (a) => a.in_rotate || a.uhd || (a.score >= 7 && a.status === "ongoing" && a.kind === "tv") || a.score >= 9,
    );
    const cacheBefore = await waitFor("the home page's titles in the cache", () => {
      const text = app.readHostFile("animes.json");
      return text !== null && JSON.parse(text).length === homeTitles.length && text;
    });
    await openFromNavigation(app, "Библиотека");
    await app.session.waitForSelector(".index-block-content .index-block-content-element");
    const [ids] = await control.wait({ host: "api", path: "anime/ids" });
    assert.equal(ids.query.ids, "1,3,5");
    const shown = await app.session.execute(
      "return [...document.querySelectorAll('.index-block-content-element')].map((card) => card.textContent)",
    );
    assert.equal(shown.length, 3);
    for (const [i, id] of [1, 3, 5].entries()) {
      assert.ok(shown[i].includes(ANIME.find((a) => a.id === id).titles.russian), shown[i]);
    }
    assert.equal(app.readHostFile("animes.json"), cacheBefore, "the library does not touch the title cache");
    await app.session.screenshot("library");
  } finally {
    await app.quit();
  }
});

