// The skip prompt where it met the rest of the player in the real window:
// a prompt left from one episode goes as soon as the next is chosen, and the
// prompt keeps out of the way of the open settings box (hidden, its countdown
// held) so that a click on the box reaches the box.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { FROM_START, clickText, openPlayer, serveSkips, showControls, videoState, waitForPlayback } from "./player-flow.js";

const { control, launchSignedIn } = useStandin();

// How long the next episode's sources are held: its video cannot start sooner.
const SOURCES_HELD_MS = 4000;
// The old prompt must be gone within this, on the page's clock from the click:
// under the hold, so a prompt that stays until the next video starts fails.
const PROMPT_GONE_WITHIN_MS = 3000;

test("a prompt left from the last episode goes at once and acts on nothing of the next", async () => {
  // One long opening, listed for every episode; the next episode's lookup is slow.
  await control.scenario({ rules: [
    { host: "api", method: "GET", path: "skips/find/", json: [
      { id: 403, from: 1, to: 25, momentType: "Опенинг", translation: FROM_START.translation, moderated: true },
    ] },
    { host: "sources", method: "GET", path: `videos/sources/${FROM_START.animeId}/2`, delayMs: SOURCES_HELD_MS },
  ] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, FROM_START.animeId);
    await session.waitForSelector(".skips_module", 20000).catch(async (error) => {
      throw new Error(`${error.message}; the video: ${JSON.stringify(await videoState(session))}`);
    });
    await waitFor("the next episode's button", () => session.execute(
      "return [...document.querySelectorAll('.bottom_row_episodes_icon')].some((e) => e.textContent === 'skip_next2 серия')"));
    // The click and the watch for the prompt, frame by frame, on the page's clock.
    const seen = await session.executeAsync(
      `const [within, done] = arguments;
       const next = [...document.querySelectorAll('.bottom_row_episodes_icon')].find((e) => e.textContent === 'skip_next2 серия');
       const skip = [...document.querySelectorAll('.skips_module_button')].find((b) => b.textContent === 'Пропустить');
       if (!skip) return done({ error: 'no skip button before the click' });
       const { x, y, width, height } = skip.getBoundingClientRect();
       window.__oldSkip = { button: skip, x: x + width / 2, y: y + height / 2 };
       next.click();
       const clicked = performance.now();
       let frames = 0;
       const look = () => {
         const elapsed = performance.now() - clicked;
         if (!document.querySelector('.skips_module')) return done({ gone: true, elapsed, frames });
         if (elapsed > within) return done({ gone: false, elapsed, frames });
         frames += 1;
         requestAnimationFrame(look);
       };
       look();`,
      PROMPT_GONE_WITHIN_MS);
    assert.equal(seen.gone, true, `the old prompt went after the click: ${JSON.stringify(seen)}`);
    // Episode 2 still resolves: its sources are held after it was chosen.
    const sources = await control.log({ host: "sources", method: "GET", path: `videos/sources/${FROM_START.animeId}/2` });
    assert.ok(sources.every((entry) => entry.status === undefined), `episode 2's sources still held: ${JSON.stringify(sources)}`);
    // Nothing of the old prompt takes a press: its button has left the page,
    // nothing of a prompt lies where it was, and pressing it acts on nothing.
    const press = await session.execute(
      `const { button, x, y } = window.__oldSkip;
       const there = document.elementFromPoint(x, y);
       button.click();
       return { attached: button.isConnected, prompt: Boolean(there?.closest('.skips_module')) };`);
    assert.deepEqual(press, { attached: false, prompt: false });
    await waitForPlayback(session, 2, "episode 2");
    const state = await videoState(session);
    assert.ok(state.time < 10, `episode 2 plays from its start: ${state.time} s`);
    assert.equal((await session.localStorage()).skip_module_last_actions, undefined, "no choice stored");
  } finally {
    await app.quit();
  }
});

test("the skip prompt hides under the open settings box and holds its countdown; a click on 1.25 sets the speed", async () => {
  await serveSkips(control, [
    { id: 404, from: 1, to: 25, momentType: "Опенинг", translation: FROM_START.translation, moderated: true },
  ]);
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await session.execute("localStorage.setItem('skip_module_last_actions', 'skip,skip')");
    await openPlayer(session, FROM_START.animeId);
    // Opened at once: the prompt and its 5 s countdown come due under the box.
    await session.click(".video_container [aria-label='settings']");
    await session.waitForSelector(".settings.video_obj");
    await waitFor("the prompt's moment", async () => (await videoState(session)).time > 1, { timeout: 20000 });
    assert.equal(await session.exists(".skips_module"), false, "no prompt over the open box");
    await clickText(session, ".button_text", "Скорость воспроизведения");
    await session.waitForSelector(".settings.video_obj.speed");
    await showControls(session);
    await session.screenshot("player-speed-over-skip");
    // A real pointer click, where the prompt used to lie over the box.
    const row = await waitFor("the 1.25 row", () => session.execute(
      `const text = [...document.querySelectorAll('.settings .button_text')].find((t) => t.textContent === '1.25');
       if (!text) return false;
       text.parentElement.setAttribute('data-speed-row', '1.25');
       return true;`));
    assert.ok(row);
    await session.click("[data-speed-row='1.25']");
    await waitFor("the speed", () => session.execute(
      "return document.querySelector('.video_container video').playbackRate === 1.25"));
    assert.equal((await session.localStorage()).skip_module_last_actions, "skip,skip", "the prompt took no click");

    // Open again, for longer than the countdown: no skip meanwhile.
    await session.click(".video_container [aria-label='settings']");
    await session.waitForSelector(".settings.video_obj");
    const openedAt = (await videoState(session)).time;
    await waitFor("6 s of playback with the box open", async () => (await videoState(session)).time > openedAt + 6,
      { timeout: 20000 });
    assert.ok((await videoState(session)).time < 20, "no skip while the box is open");
    assert.equal(await session.exists(".skips_module"), false);

    // Closed: the prompt comes back with its countdown, which then skips.
    await session.execute("document.querySelector('.settings_closer').click()");
    await session.waitForSelector(".skips_module_button_overflow");
    await waitFor("the skip past the moment", async () => (await videoState(session)).time >= 25, { timeout: 20000 });
    assert.equal((await session.localStorage()).skip_module_last_actions, "skip,skip,skip");
  } finally {
    await app.quit();
  }
});
