// Long names and titles on the friends and profile pages, in a small and a
// large window: nothing may reach past the window's edge.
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
