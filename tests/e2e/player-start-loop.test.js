// Thirty starts of the test stream in the real window, one after another
// between switches of episode and translation in the side panels: every one
// plays past 2 s, however slowly the machine answers. A file of its own, so
// that its two minutes are not shared with other tests.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useStandin } from "./standin-hooks.js";
import { openPlayer, videoState } from "./player-flow.js";

const { launchSignedIn } = useStandin();

/**
 * Picks a row in one of the two side panels and closes the panel, in one
 * round trip: the loop's time goes to playback, not to the driver.
 */
function pickInPanel(session, panelButton, rowText) {
  return session.executeAsync(`
    const [panel, text, done] = arguments;
    const find = (css, wanted) => [...document.querySelectorAll(css)].find((e) => e.textContent === wanted);
    find('.bottom_row_episodes_icon', panel).click();
    const from = performance.now();
    const timer = setInterval(() => {
      const row = find('.episode_button_info_title', text);
      if (!row && performance.now() - from < 10000) return;
      clearInterval(timer);
      row?.click();
      document.querySelector('.settings_closer')?.click();
      done(Boolean(row));
    }, 20);`, panelButton, rowText);
}

/** Waits in the page for a start other than `previous` (a new media source) to play past 2 s. */
function playsPastTwo(session, previous) {
  return session.executeAsync(`
    const [previous, done] = arguments;
    const from = performance.now();
    const timer = setInterval(() => {
      const v = document.querySelector('.video_container video');
      const state = v && { time: v.currentTime, src: v.currentSrc, readyState: v.readyState, paused: v.paused };
      const ok = state && state.src !== previous && state.time > 2 && !state.paused;
      if (!ok && performance.now() - from < 25000) return;
      clearInterval(timer);
      done({ ok, state, waited: performance.now() - from });
    }, 20);`, previous);
}

test("thirty starts in a row, between switches of episode and translation, all play past 2 s", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  const translations = ["Studio Band", "AniDUB", "Crunchyroll"];
  try {
    await openPlayer(session, 4);
    const started = Date.now();
    let previous = "";
    for (let start = 1; start <= 30; start++) {
      if (start % 2 === 0) {
        const episode = (start / 2) % 12 + 1;
        assert.ok(await pickInPanel(session, "horizontal_splitСезоны и серии", `${episode} эпизод`), `episode ${episode}`);
      } else if (start > 1) {
        const translation = translations[((start - 1) / 2) % translations.length];
        assert.ok(await pickInPanel(session, "language_japanese_kanaОзвучки", translation), translation);
      }
      const result = await playsPastTwo(session, previous).catch(async (error) => {
        throw new Error(`start ${start}: ${error.message}; the video: ${JSON.stringify(await videoState(session))}`);
      });
      assert.ok(result.ok, `start ${start} did not play past 2 s: ${JSON.stringify(result.state)}`);
      console.log(`start ${start}: past 2 s after ${Math.round(result.waited)} ms`);
      previous = result.state.src;
    }
    const seconds = (Date.now() - started) / 1000;
    assert.ok(seconds < 150, `thirty starts took ${seconds} s`);
  } finally {
    await app.quit();
  }
});
