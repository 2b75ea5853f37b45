// The catalogue screens keep their shape with awkward texts, at the default
// window size and at a wide one: card pictures stay 16:9 whatever the text
// below them, the anime page's poster keeps its column beside a long title
// and tag row, a long one-word search stays on the page, words longer than a
// line end in an ellipsis, and a recent search without a title is a full row.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { ANIME } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

const WORD = "Сверхдлинноеназваниебезединогопробела".repeat(8);
const SENTENCE = "Очень длинное описание тайтла, которое занимает не одну строку карточки. ".repeat(6);
const base = ANIME[0];
// Home cards: plain, two-line text, and one word wider than any card.
const CARDS = [
  { ...base, id: 901, titles: { ...base.titles, russian: "Коротко" }, description: "" },
  { ...base, id: 902, titles: { ...base.titles, russian: SENTENCE }, description: SENTENCE },
  { ...base, id: 903, titles: { ...base.titles, russian: WORD }, description: WORD },
  ...ANIME.slice(1, 9),
];
const LONG = {
  ...base,
  id: 904,
  titles: { ...base.titles, russian: `${WORD} ${SENTENCE}` },
  description: WORD,
  genres: [{ id: 1, name: WORD }, { id: 2, name: "Драма" }],
  poster: base.poster,
};

const SIZES = [
  { width: 1024, height: 650 },
  { width: 1600, height: 1000 },
];

// Every box the checks need, measured in one script so that they agree.
const MEASURE = `
  const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }; };
  const fits = (el) => el.scrollWidth <= el.clientWidth + 1;
  const all = (css) => [...document.querySelectorAll(css)];
  return { viewport: document.documentElement.clientWidth,
    cards: all('.index-block-content-element').map((card) => ({
      card: box(card),
      picture: box(card.querySelector('.index-block-content-element-image')),
      text: box(card.querySelector('.index-block-content-element-info')),
      textFits: [...card.querySelectorAll('.index-block-content-element-info p')].every(fits),
    })),
    anime: document.querySelector('.title-content-title') && {
      poster: box(document.querySelector('.immersive-list-anime-poster')),
      columns: all('.immersive-list-anime-page-title-content-column').map(box),
      tags: box(document.querySelector('.title-content-tags')),
      tagItems: all('.title-content-tags > *').map(box),
      title: box(document.querySelector('.title-content-title')),
      titleEllipsis: getComputedStyle(document.querySelector('.title-content-title')).textOverflow,
      descFits: fits(document.querySelector('.title-content-desc')),
    },
    search: document.querySelector('.search-page-block-title') && {
      heading: box(document.querySelector('.search-page-block-title')),
      text: (() => { const t = document.querySelector('.search-page-block-title-text'); return t && { ...box(t), ellipsis: getComputedStyle(t).textOverflow, cut: t.scrollWidth > t.clientWidth }; })(),
      page: fits(document.querySelector('.index-block')),
      recent: all('.search_recent_element').map((row) => ({ title: row.textContent.replace('close', ''), ...box(row) })),
    },
  };`;

// Every fault of every screen is collected, so that one run shows them all.
const faults = [];
const check = (ok, what) => ok || faults.push(what);
const near = (a, b, what) => check(Math.abs(a - b) <= 1.5, `${what}: ${a} vs ${b}`);

test("awkward texts keep the catalogue's layout at 1024×650 and at 1600×1000", async () => {
  await control.scenario({
    rules: [
      { host: "api", method: "GET", path: "anime/filter", json: CARDS },
      { host: "api", method: "GET", path: "anime/ids", json: [LONG] },
      { host: "api", method: "GET", path: "anime/search", json: CARDS.slice(0, 4) },
      { host: "api", method: "GET", path: "episodes/anime/904", json: [] },
    ],
  });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    for (const { width, height } of SIZES) {
      const label = `${width}x${height}`;
      // Home, resized while shown: the web view lays the cards out again
      // without mounting them anew, which is where pictures lost their shape.
      await session.click(".titlebar-left .titlebar-button");
      await waitFor("the home cards", async () => (await session.execute(MEASURE)).cards.length >= 8, { timeout: 20000 });
      await session.cmd("POST", "/window/rect", { width, height });
      await waitFor(`the ${label} window`, async () => {
        const rect = await session.windowRect();
        return rect.width === width && rect.height === height;
      });
      await waitFor("the layout at this width", async () => Math.abs((await session.execute(MEASURE)).viewport - width) < 20);
      const home = await session.execute(MEASURE);
      for (const [index, { card, picture, text, textFits }] of home.cards.entries()) {
        const what = `${label} card ${index}`;
        near(picture.height, (picture.width * 9) / 16, `${what} picture height for 16:9`);
        check(text.bottom <= card.bottom + 1, `${what}: the text stays inside the card`);
        check(textFits, `${what}: the text is cut in lines, not sideways`);
      }
      // Cards of a later row start below the text of the row above.
      for (const a of home.cards) {
        for (const b of home.cards) {
          if (b.card.top > a.card.top + 1) check(b.card.top >= a.text.bottom, `${label}: rows overlap`);
        }
      }
      await session.screenshot(`catalogue-layout-home-${label}`);

      // The anime page of a title with a long title and a one-word genre.
      assert.equal((await app.secondLaunch([`vmra://anime?id=${LONG.id}`])).code, 0);
      await session.waitForSelector(".title-content-title", 15000);
      await waitFor("the loaded poster", () =>
        session.execute("const i = document.querySelector('.immersive-list-anime-poster'); return i.complete && i.naturalWidth > 0"));
      const { anime, viewport } = await session.execute(MEASURE);
      near(anime.poster.width, 200, `${label} poster width`);
      near(anime.columns[0].width, 200, `${label} poster column width`);
      near(anime.columns[1].left - anime.columns[0].right, 40, `${label} gap between the columns`);
      for (const tag of anime.tagItems) {
        check(tag.left >= anime.poster.right + 39, `${label}: a tag overlaps the poster`);
        check(tag.right <= viewport, `${label}: a tag runs off the page`);
      }
      check(anime.title.right <= viewport, `${label}: the title runs off the page`);
      check(anime.titleEllipsis === "ellipsis", `${label}: the title ends in an ellipsis`);
      check(anime.descFits, `${label}: the description is cut sideways`);
      await session.screenshot(`catalogue-layout-anime-${label}`);

      // Search: recent entries with and without a title, then one long word.
      await session.execute(
        "localStorage.setItem('search_recent', JSON.stringify(arguments[0]))",
        [
          { anime_id: 1, title: base.titles.russian, pic: base.poster },
          { anime_id: 2, title: "", pic: ANIME[1].poster },
          { anime_id: 3, title: WORD, pic: ANIME[2].poster },
        ],
      );
      await session.click(".navigation-button");
      await session.waitForSelector(".search_recent_element", 10000);
      const recent = (await session.execute(MEASURE)).search.recent;
      assert.equal(recent.length, 3);
      for (const row of recent) near(row.height, recent[0].height, `${label} recent row "${row.title.slice(0, 10)}" height`);
      check(recent.every((row) => row.right <= viewport), `${label}: a recent row runs off the page`);
      await session.pointerAway();
      await session.screenshot(`catalogue-layout-recent-${label}`);

      await session.type(".search_input", WORD);
      await waitFor("the result cards", async () => (await session.execute(MEASURE)).cards.length === 4, { timeout: 10000 });
      await waitFor("the spinner to go", () => session.execute("return document.querySelector('.search_loader') === null"));
      const { search } = await session.execute(MEASURE);
      check(search.heading.right <= viewport, `${label}: the heading runs off the page (${search.heading.right})`);
      check(search.text?.cut && search.text.ellipsis === "ellipsis", `${label}: the heading ends in an ellipsis`);
      check(search.page, `${label}: the search page scrolls sideways`);
      await session.pointerAway();
      await session.screenshot(`catalogue-layout-search-${label}`);
    }
    assert.deepEqual(faults, []);
  } finally {
    await app.quit();
  }
});
