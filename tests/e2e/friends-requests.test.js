// The friends page against awkward answers in the real window: a double click
// on an accept button, a presence answer that comes after the user moved on,
// and users whose names cannot stand in an address.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { now, openFromNavigation, rows, userLike } from "./social-pages.js";
import { USERS } from "../standin/data.js";
import { useStandin } from "./standin-hooks.js";

const { control, launchSignedIn } = useStandin();

test("a double click on the accept button sends one request and never opens the sender's profile", async () => {
  await control.scenario({ rules: [{ host: "api", method: "PUT", path: "users/friends/requests/", delayMs: 1500 }] });
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".friend-requests-buttons button");
    const origin = await app.session.findRef(".friend-requests-buttons button");
    // Two presses at the button's centre, the second while the first request is out.
    const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    await app.session.cmd("POST", "/actions", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin, x: 0, y: 0 }, ...press, { type: "pause", duration: 120 }, ...press],
      }],
    });
    await app.session.cmd("DELETE", "/actions");
    assert.ok(await app.session.exists(".friend-requests-buttons .loader"), "the spinner shows while the request is out");
    await app.session.waitForText("Заявка принята");
    assert.ok(await app.session.exists(".friends-block-split-page"), "the page stays on the friends lists");
    assert.equal(await app.session.exists(".profile-block"), false);
    const puts = await control.log({ host: "api", method: "PUT" });
    assert.deepEqual(puts.map((e) => e.path), ["/users/friends/requests/ronin"]);
  } finally {
    await app.quit();
  }
});

test("a late presence answer for the first page leaves the second page's presence lines alone", async () => {
  const firstPage = "sakura,kitsune,tanuki,yuki-onna,hikari";
  const secondPage = "kaze,mizu,hoshi,tsuki,kumo";
  await control.scenario({
    rules: [
      { host: "api", path: "events/presense", query: { users: firstPage }, delayMs: 4000, times: 1 },
      {
        host: "api", path: "events/presense", query: { users: secondPage },
        json: [{ username: "mizu", updated_at: now() + 60, anime_title: "Атака титанов", episode: 2, translation: "AniDUB", time: 90 }],
      },
    ],
  });
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".pages-list-page");
    // The page's own record of the presence answers it has received in full,
    // those that came before this too.
    await app.session.execute(
      `window.__presenceReceived = [];
       new PerformanceObserver((list) => {
         for (const entry of list.getEntries()) {
           if (entry.name.includes('/events/presense?')) window.__presenceReceived.push(new URL(entry.name).searchParams.get('users'));
         }
       }).observe({ type: 'resource', buffered: true });`);
    await app.session.execute("document.querySelectorAll('.pages-list-page')[1].click()");
    await waitFor("the second page's presence", async () =>
      (await rows(app, 0)).some((r) => r.name === "mizu" && r.plays === "смотрит Атака титанов, 2 серия, AniDUB, 01:30"));
    // The first page's answer, held for 4 s, arrives meanwhile and must not
    // replace the second page's: once the page has it, and two frames on.
    await waitFor("the first page's late presence answer in the page", () =>
      app.session.execute("return window.__presenceReceived.includes(arguments[0])", firstPage), { timeout: 15000 });
    await app.session.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
    const mizu = (await rows(app, 0)).find((r) => r.name === "mizu");
    assert.deepEqual(mizu, { name: "mizu", plays: "смотрит Атака титанов, 2 серия, AniDUB, 01:30", tag: null });
  } finally {
    await app.quit();
  }
});

test('users named "." or ".." get no picture address, and a request without a sender name has no accept button', async () => {
  await control.scenario({
    rules: [
      {
        host: "api", path: "users/friends/my",
        json: { content: [{ target: userLike(1, ".", 7) }, { target: userLike(2, "..", 8) }], count: 2 },
      },
      {
        host: "api", path: "users/friends/requests/received",
        json: [
          { id: "r-1", sender: { id: userLike(3, "", 0).id, level: 9 } },
          { id: "r-2", sender: userLike(4, "..", 10) },
          { id: "r-3", sender: { id: USERS[2].id, username: USERS[2].username, level: USERS[2].level } },
        ],
      },
    ],
  });
  const app = await launchSignedIn();
  try {
    await openFromNavigation(app, "Друзья");
    await waitFor("both lists", async () => (await rows(app, 1)).length === 3 && (await rows(app, 0)).length === 2);
    assert.deepEqual(
      await app.session.execute(
        "return [...document.querySelectorAll('.friends-block-content')[1].querySelectorAll('.friends-block-element')].map((row) => row.querySelector('button')?.textContent ?? null)",
      ),
      [null, null, "Принять"],
    );
    const blank = await app.session.execute(
      "return [...document.querySelectorAll('.friends-block-element-avatar')].map((img) => img.classList.contains('picture-blank'))",
    );
    assert.deepEqual(blank, [true, true, true, true, false]);
    await app.session.screenshot("friends-unusable-names");
    const media = await control.log({ host: "media" });
    const wrong = media.filter((e) => !/^\/media\/(user\/[^/]+\/60|userbanner\/[^/]+|posters\/.+|episodes\/.+)$/.test(e.path));
    assert.deepEqual(wrong.map((e) => e.path), []);
    assert.deepEqual(await control.log({ host: "api", method: "PUT" }), []);
  } finally {
    await app.quit();
  }
});
