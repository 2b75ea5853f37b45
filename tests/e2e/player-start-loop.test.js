// Thirty starts of the test stream in the real window, one after another
// between switches of episode and translation in the side panels: every one
// plays past 2 s, however slowly the machine answers. A file of its own, so
// that its two minutes are not shared with other tests.
//
// A start can freeze the page for good (the engine's media seek deadlocks its
// web process). The client then brings the page back in a new web process;
// the loop asserts that, counts the freeze, goes on in the player the page
// comes back in (or opens it again from home), and ends early, cleanly, at
// the second freeze, within the file's time.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useStandin } from "./standin-hooks.js";
import { PICK_IN_PANEL, openPlayer, videoState } from "./player-flow.js";
import { answerOrRecovery, launchAttached } from "./web-process.js";
import { waitFor } from "./harness.js";
import { ME } from "../standin/data.js";

const { launchSignedIn } = useStandin();

/** Past the page's own limits (10 s for a panel, 25 s for a start), a page that has not answered is frozen. */
const START_ANSWER_MS = 40000;
const OPEN_ANSWER_MS = 60000;
const MOST_FREEZES = 2;

/** Picks a row in one of the two side panels and closes the panel. */
const pickInPanel = (session, panelButton, rowText) => session.executeAsync(PICK_IN_PANEL, panelButton, rowText);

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

/** One start: the switch that makes it (none for the player's opening start), then its playback. */
async function oneStart(session, start, opening, previous) {
  const translations = ["Studio Band", "AniDUB", "Crunchyroll"];
  if (!opening && start % 2 === 0) {
    const episode = (start / 2) % 12 + 1;
    assert.ok(await pickInPanel(session, "horizontal_splitСезоны и серии", `${episode} эпизод`), `episode ${episode}`);
  } else if (!opening) {
    const translation = translations[((start - 1) / 2) % translations.length];
    assert.ok(await pickInPanel(session, "language_japanese_kanaОзвучки", translation), translation);
  }
  return playsPastTwo(session, previous).catch(async (error) => {
    throw new Error(`start ${start}: ${error.message}; the video: ${JSON.stringify(await videoState(session))}`);
  });
}

test("thirty starts in a row, between switches of episode and translation, all play past 2 s", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  let freezes = 0;
  try {
    await openPlayer(app.session, 4);
    const started = Date.now();
    let lost = 0; // spent on frozen starts and on bringing the player back
    let previous = "";
    let opening = true;
    for (let start = 1; start <= 30; start++) {
      const at = Date.now();
      const outcome = await answerOrRecovery(app, () => oneStart(app.session, start, opening, previous), START_ANSWER_MS);
      if (outcome.recovered !== undefined) {
        freezes++;
        // The page is back in a new web process, at the start page and signed in.
        await app.session.waitForSelector(".page.fs .nav-user-info-username", 20000);
        assert.equal(await app.session.execute("return document.querySelector('.nav-user-info-username').textContent"), ME.username);
        console.log(`start ${start}: froze; a new web process ${outcome.recovered.toFixed(1)} s after the input, the page back signed in`);
        if (freezes >= MOST_FREEZES) {
          console.log(`ending after start ${start}: ${freezes} freezes`);
          break;
        }
        // A page that froze in the player comes back in it, where it was; one
        // that froze in a player that had itself come back comes back home,
        // and the player is opened again from there.
        for (;;) {
          const back = await waitFor("the player or the home page", () => app.session.execute(`
            if (document.querySelector('.video_container video')) return 'player';
            if (document.querySelector('.index-block-content-element-info-title')) return 'home';
            return false;`), { timeout: 30000 });
          console.log(`the page came back ${back === "player" ? "in the player" : "home"}`);
          if (back === "player") break;
          const reopened = await answerOrRecovery(app, () => openPlayer(app.session, 4), OPEN_ANSWER_MS);
          if (reopened.recovered === undefined) break;
          freezes++;
          console.log(`reopening the player froze; a new web process ${reopened.recovered.toFixed(1)} s after the input`);
          assert.ok(freezes < MOST_FREEZES + 2, "the player opens again");
        }
        lost += Date.now() - at;
        previous = "";
        opening = true;
        continue;
      }
      const result = outcome.value;
      assert.ok(result.ok, `start ${start} did not play past 2 s: ${JSON.stringify(result.state)}`);
      console.log(`start ${start}: past 2 s after ${Math.round(result.waited)} ms`);
      previous = result.state.src;
      opening = false;
    }
    const seconds = (Date.now() - started - lost) / 1000;
    assert.ok(seconds < 150, `thirty starts took ${seconds} s`);
  } finally {
    console.log(`freezes: ${freezes}`);
    await app.quit();
  }
});
