// Long names and titles on the friends and profile pages, in a small and a
// large window: nothing may reach past the window's edge, and a long presence
// line stays one line that ends in an ellipsis.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { now, openFromNavigation, userLike } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";

const { control, launchSignedIn } = useStandin();

// Window sizes the friends and profile screens are looked at in.
const SIZES = [
  { name: "small", width: 1024, height: 650 },
  { name: "large", width: 1600, height: 1000 },
];

async function setWindowSize(app, { width, height }) {
  await app.session.cmd("POST", "/window/rect", { width, height });
  await waitFor(`a ${width} px wide window`, async () =>
    Math.abs((await app.session.execute("return window.outerWidth")) - width) <= 2);
}

// How far the page reaches past the window, and every element wider than it.
function overflow(app) {
  return app.session.execute(
    `const width = document.documentElement.clientWidth;
     return {
       width,
       scrollWidth: document.documentElement.scrollWidth,
       wider: [...document.querySelectorAll("body *")]
         .filter((el) => el.getBoundingClientRect().right > width + 1)
         .map((el) => el.className || el.tagName)
         .slice(0, 5),
     };`,
  );
}

test("long names wrap or end in an ellipsis: nothing is wider than the window", async () => {
  const long = "ж".repeat(300);
  await control.scenario({
    rules: [
      {
        host: "api", path: "users/friends/my",
        json: { content: [{ target: userLike(1, long, 7) }, { target: userLike(2, "sakura", 31) }], count: 2 },
      },
      { host: "api", path: "events/presense", query: { users: `${long},sakura` }, json: [
        { username: "sakura", updated_at: now() + 60, anime_title: "Т".repeat(200), episode: 1, translation: "AniDUB", time: 3 },
      ] },
      { host: "api", path: "users/friends/requests/received", json: [{ id: "r-1", sender: userLike(3, long, 9) }] },
      { host: "api", path: `users/info/${encodeURIComponent(long)}`, json: userLike(1, long, 7) },
      { host: "api", path: `users/friends/status/${encodeURIComponent(long)}`, json: "friend" },
    ],
  });
  const app = await launchSignedIn();
  try {
    for (const size of SIZES) {
      await setWindowSize(app, size);
      await openFromNavigation(app, "Главная");
      await openFromNavigation(app, "Друзья");
      await app.session.waitForSelector(".friend-requests-buttons button");
      await app.session.waitForSelector(".friends-block-element-main-info-plays");
      assert.deepEqual(await overflow(app), { ...(await overflow(app)), wider: [] });
      const { scrollWidth, width } = await overflow(app);
      assert.ok(scrollWidth <= width, `the friends page is ${scrollWidth} px wide in a ${width} px window`);
      const name = await app.session.execute(
        "const p = document.querySelector('.friends-block-element-main-info-username'); return { clipped: p.scrollWidth > p.clientWidth, ellipsis: getComputedStyle(p).textOverflow };",
      );
      assert.deepEqual(name, { clipped: true, ellipsis: "ellipsis" });
      await app.session.screenshot(`friends-long-names-${size.name}`);

      await app.session.click(".friends-block-element");
      await app.session.waitForSelector(".profile-avatar-block-info-buttons button");
      const profile = await overflow(app);
      assert.deepEqual(profile.wider, []);
      assert.ok(profile.scrollWidth <= profile.width, `the profile is ${profile.scrollWidth} px wide in a ${profile.width} px window`);
      const shownName = await app.session.execute(
        `const name = document.querySelector(".profile-avatar-block-info-name");
         return { title: name.title.length, clipped: name.scrollHeight > name.clientHeight, lines: Math.round(name.clientHeight / parseFloat(getComputedStyle(name).lineHeight)) };`,
      );
      assert.deepEqual(shownName, { title: 300, clipped: true, lines: 2 }, "two lines of the name, the whole of it in the tooltip");
      await app.session.screenshot(`profile-long-name-${size.name}`);
    }
  } finally {
    await app.quit();
  }
});

// The parts of a row that must keep their shape, and how its presence line is cut.
function rowShape(app, name) {
  return app.session.execute(
    `const row = [...document.querySelectorAll(".friends-block-content")[0].querySelectorAll(".friends-block-element")]
       .find((r) => r.querySelector(".friends-block-element-main-info-username").textContent === arguments[0]);
     const box = row.getBoundingClientRect();
     const avatar = row.querySelector(".friends-block-element-avatar").getBoundingClientRect();
     const plays = row.querySelector(".friends-block-element-main-info-plays");
     const style = getComputedStyle(plays);
     return {
       height: Math.round(box.height),
       avatarOffset: Math.abs((avatar.top + avatar.bottom) / 2 - (box.top + box.bottom) / 2),
       lines: Math.round(plays.clientHeight / parseFloat(style.lineHeight)),
       clipped: plays.scrollWidth > plays.clientWidth,
       ellipsis: style.textOverflow,
       tooltip: plays.title.length,
       right: plays.getBoundingClientRect().right <= box.right,
     };`,
    name,
  );
}

test("a 500-character title keeps the friend's presence line to one line ending in an ellipsis, on the friends page and the profile", async () => {
  const title = "Очень длинное название ".repeat(22).slice(0, 500);
  const line = `смотрит ${title}, 4 серия, AniLibria, 12:34`;
  await control.scenario({
    rules: [
      {
        host: "api", path: "events/presense",
        json: [
          // sakura's entry is the newest, so the profile (which reads every entry) shows it.
          { username: "sakura", updated_at: now() + 3600, anime_title: title, episode: 4, translation: "AniLibria", time: 754 },
          { username: "hikari", updated_at: now() + 1800, anime_title: "Фрирен", episode: 7, translation: "AniDUB", time: 5 },
        ],
      },
    ],
  });
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await waitFor("both presence lines", async () =>
      (await app.session.execute("return document.querySelectorAll('.friends-block-element-main-info-plays').length")) === 2);
    const long = await rowShape(app, "sakura");
    const short = await rowShape(app, "hikari");
    assert.equal(long.height, short.height, "the long line's row is as tall as a short line's");
    assert.ok(long.avatarOffset <= 1, `the avatar sits ${long.avatarOffset} px off the row's middle`);
    assert.deepEqual(
      { lines: long.lines, clipped: long.clipped, ellipsis: long.ellipsis, tooltip: long.tooltip, right: long.right },
      { lines: 1, clipped: true, ellipsis: "ellipsis", tooltip: line.length, right: true },
    );
    assert.equal(short.clipped, false);
    assert.deepEqual((await overflow(app)).wider, []);
    await app.session.screenshot("friends-long-presence");

    await app.session.click(".friends-block-element");
    await app.session.waitForSelector(".profile-avatar-block-info-buttons button");
    await waitFor("the profile's presence line", async () =>
      (await app.session.execute("return document.querySelector('.profile-element-main-info-plays').textContent")) === line);
    const profile = await app.session.execute(
      `const plays = document.querySelector(".profile-element-main-info-plays");
       const style = getComputedStyle(plays);
       return {
         lines: Math.round(plays.clientHeight / parseFloat(style.lineHeight)),
         clipped: plays.scrollWidth > plays.clientWidth,
         ellipsis: style.textOverflow,
         tooltip: plays.title.length,
       };`,
    );
    assert.deepEqual(profile, { lines: 1, clipped: true, ellipsis: "ellipsis", tooltip: line.length });
    assert.deepEqual((await overflow(app)).wider, []);
    await app.session.screenshot("profile-long-presence");
  } finally {
    await app.quit();
  }
});
