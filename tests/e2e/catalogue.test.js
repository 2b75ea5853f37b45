// The catalogue in the real window against the stand-in: the home page's four
// blocks and the Discord activity, a card opening the anime page (tint,
// episodes, resume label), the search pause and its keyword, and the regional
// restriction by the country the service reports.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { ROOT, freshEnv, waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { startDiscordPeer } from "../standin/discord-peer.js";
import { ANIME, SAVES } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

// Each block's title and the stand-in titles its request selects.
const BLOCKS = [
  ["Сейчас смотрят", (a) => a.in_rotate],
  ["Доступно в 4К", (a) => a.uhd],
  ["Онгоинги", (a) => a.score >= 7 && a.status === "ongoing" && a.kind === "tv"],
  ["Лучшее", (a) => a.score >= 9],
].map(([title, selects]) => ({ title, cards: ANIME.filter(selects).slice(0, 6).map((a) => a.titles.russian) }));

// The tint of a solid poster, darkened as the page does it.
function darken(hex, percent) {
  const v = parseInt(hex.slice(1), 16);
  const d = Math.round((255 * percent) / 100);
  return `rgb(${[16, 8, 0].map((s) => Math.max(0, ((v >> s) & 255) - d)).join(", ")})`;
}

test("the colour library ships as a script of its own, outside the start-up script", () => {
  const assets = path.join(ROOT, "build-e2e/dist/assets");
  const scripts = readdirSync(assets).filter((name) => name.endsWith(".js"));
  const holding = scripts.filter((name) => readFileSync(path.join(assets, name), "utf8").includes("getColorAsync"));
  assert.equal(holding.length, 1);
  assert.match(holding[0], /^lazy-/);
});

test("home blocks and the Discord activity, a card's picture opens the tinted anime page, then search", async () => {
  const fresh = freshEnv();
  const peer = startDiscordPeer({ path: path.join(fresh.env.XDG_RUNTIME_DIR, "discord-ipc-0") });
  await peer.ready;
  const app = await launchSignedIn({ fresh });
  const { session } = app;
  try {
    // Home: four titled blocks, each with at most six cards of its answer at 1024 px.
    const shown = () => session.execute(`return [...document.querySelectorAll('.index-page-block-title')].map((t) => ({
      title: t.textContent,
      cards: [...t.nextElementSibling.querySelectorAll('.index-block-content-element-info-title')].map((c) => c.textContent),
    }))`);
    await waitFor("the four blocks' cards", async () => JSON.stringify(await shown()) === JSON.stringify(BLOCKS), {
      timeout: 20000,
    }).catch(async (error) => assert.deepEqual(await shown(), BLOCKS, error.message));
    const rotating = BLOCKS[0].cards;
    for (const n of [0, 1, 2, 3]) {
      await waitFor(`home_${n}.json`, () => app.readHostFile(`home_${n}.json`));
    }
    // Icons are drawn by the icon font, not spelled out as their names.
    const icons = await session.execute(`return [...document.querySelectorAll('.navigation-button .material-symbols-rounded')]
      .map((i) => i.getBoundingClientRect().width)`);
    assert.equal(icons.length, 4);
    for (const width of icons) assert.ok(width > 10 && width < 26, `icon width ${width}`);
    // Card pictures are painted from the media host.
    await control.wait({ host: "media", path: "media/posters/1-wide.png" });

    const activity = await waitFor("the activity frame", () => peer.frames.find((f) => f.opcode === 1));
    assert.equal(activity.json.cmd, "SET_ACTIVITY");
    assert.equal(activity.json.args.activity.details, "Смотрит аниме в 4К");
    assert.equal(activity.json.args.activity.state, "на 127.0.0.1");
    await session.screenshot("catalogue-home");

    // The first card's picture: the anime page of that title.
    const first = ANIME.find((a) => a.titles.russian === rotating[0]);
    await session.click(".index-block-content-element-image");
    await session.waitForSelector(".title-content-title", 10000);
    assert.equal(await session.execute("return document.querySelector('.title-content-title').textContent"), first.titles.russian);
    const save = SAVES.find((s) => s.anime_id === first.id);
    const label = `${save.number} эп. (00:${String(save.time).padStart(2, "0")})`;
    await waitFor("the resume label", () =>
      session.execute("return document.querySelector('.watch_button')?.textContent === arguments[0]", label));
    await waitFor("the episode rows", () =>
      session.execute("return document.querySelectorAll('.anime-episodes-element').length === 12"));
    // The web view writes the default 180deg direction away.
    const header = `linear-gradient(${darken(first.color, 30)}, ${darken(first.color, 33)})`;
    const headerStyle = () =>
      session.execute("return document.querySelector('.immersive-list-anime-page-title-content').style.background");
    await waitFor("the tinted header", async () => (await headerStyle()) === header, { timeout: 10000 }).catch(
      async (error) => assert.equal(await headerStyle(), header, error.message),
    );
    const proxied = await control.log({ host: "imageProxy" });
    assert.ok(proxied.some((e) => e.path.endsWith(`media/posters/${first.id}.png`)), "the poster came through the proxy");
    await session.screenshot("catalogue-anime");

    // The poster opens its full view; a click anywhere on it closes it again.
    await session.click(".immersive-list-anime-poster");
    const fullView = "getComputedStyle(document.querySelector('.immersive-list-anime-poster-full-view-cont')).opacity";
    await waitFor("the open full view", async () => (await session.execute(`return ${fullView}`)) === "1");
    await session.screenshot("catalogue-anime-poster");
    await session.click(".immersive-list-anime-poster-full-view-cont");
    await waitFor("the closed full view", async () => (await session.execute(`return ${fullView}`)) === "0");

    // Search: the picture click recorded the title among the recent searches.
    await session.click(".navigation-button");
    await session.waitForSelector(".search_input", 10000);
    await waitFor("the recent entry", () =>
      session.execute("return document.querySelector('.search_recent_element_title')?.textContent === arguments[0]", first.titles.russian));

    await session.pointerAway();
    await session.screenshot("catalogue-search-recent");

    const text = "Фрирен & #1 + 100%";
    await control.clearLog();
    // The pause is measured where its timer runs: the page notes each keystroke
    // and the browser each request's start on the page's own clock, so a busy
    // machine delays both ends alike.
    await session.execute(`performance.clearResourceTimings();
      document.addEventListener('input', () => (window.__lastKey = performance.now()), true)`);
    await session.type(".search_input", text);
    const search = { host: "api", method: "GET", path: "anime/search" };
    const [request] = await control.wait({ ...search, timeout: 15000 });
    assert.equal(request.query.keyword, text);
    assert.equal(request.query.limit, "10");
    assert.equal(request.query.page, "0");
    const searchesInPage = "return performance.getEntriesByType('resource').filter((e) => e.name.includes('/anime/search')).map((e) => e.startTime)";
    const sentAt = await waitFor("the search in the page's timeline", async () => (await session.execute(searchesInPage))[0]);
    const pause = sentAt - (await session.execute("return window.__lastKey"));
    assert.ok(pause >= 1300, `no request within 1.3 s of the last key (sent after ${pause} ms)`);
    assert.ok(pause <= 4000, `the request within 4 s (sent after ${pause} ms)`);
    await waitFor("4 s after the last key on the page's clock", () =>
      session.execute("return performance.now() - window.__lastKey >= 4000"), { timeout: 15000 });
    assert.equal((await session.execute(searchesInPage)).length, 1, "exactly one request from the page");
    const searches = await control.log(search);
    assert.equal(searches.length, 1, `exactly one request: ${JSON.stringify(searches.map((e) => e.rawQuery))}`);

    await session.type(".search_input", "Атака");
    await waitFor("the result card", () =>
      session.execute("return document.querySelector('.index-block-content-element-info-title')?.textContent === 'Атака титанов'"));
    await waitFor("the spinner to go", () => session.execute("return document.querySelector('.search_loader') === null"));
    await session.pointerAway();
    await session.screenshot("catalogue-search");
  } finally {
    await app.quit();
    await peer.close().catch(() => {});
  }
});

test("a banned title shows the notice for a connection from RU and the buttons from DE", async () => {
  const banned = ANIME.find((a) => a.banned);
  const notice = "Данное аниме недоступно для просмотра в России и странах СНГ";
  for (const [country, restricted] of [["RU", true], ["DE", false]]) {
    // The connection information is asked once per user load, so each country gets its own start.
    await control.scenario({ country });
    const app = await launchSignedIn();
    try {
      await control.wait({ host: "api", path: "i" });
      assert.equal((await app.secondLaunch([`vmra://anime?id=${banned.id}`])).code, 0);
      await app.session.waitForSelector(".title-content-title", 15000);
      await waitFor("the episode rows", () =>
        app.session.execute("return document.querySelectorAll('.anime-episodes-element').length > 0"));
      const row = await app.session.execute(`return {
        notice: document.querySelector('.ban_alert')?.textContent ?? null,
        buttons: [...document.querySelectorAll('.horizontal_buttons button')].map((b) => b.textContent),
      }`);
      if (restricted) assert.deepEqual(row, { notice, buttons: [] });
      else assert.deepEqual(row, { notice: null, buttons: ["Смотреть", "Открыть на сайте"] });
      if (restricted) await app.session.screenshot("catalogue-anime-restricted");
    } finally {
      await app.quit();
    }
  }
});
