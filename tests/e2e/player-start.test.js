// The player's start in the real window against the stand-in, where it goes
// wrong: nothing is saved before the video has data (sources that all fail, a
// slow playlist), nothing to play shows its message without a spinner for
// good, a network failure's message is not wiped by the buffered rest that
// still plays.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sleep, waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { openPlayer, videoState } from "./player-flow.js";

const { control, launchSignedIn } = useStandin();

const NOT_FOUND = "Видеоматериал не найден. Попробуйте сменить серию или озвучку.";
const NETWORK_ERROR = "Произошла ошибка сети.";
const SAVE = { host: "api", method: "POST", path: "episodes/saves/save" };
// The first progress tick comes 14.1 s after the page opens; this is past it.
const PAST_FIRST_TICK_MS = 15500;

/** The message bubble's text while it shows, "" while hidden; and whether the spinner turns. */
const screenState = (session) => session.execute(`
  const alert = document.querySelector('.player_alert');
  return {
    message: alert && !alert.classList.contains('hidden') ? alert.textContent : '',
    spinner: document.querySelector('.video_container_loader_space .loader') !== null,
  };`);

/** Opens the player of a title and gives the moment of the click on the watch button. */
async function openTimed(session, animeId) {
  let clicked;
  await openPlayer(session, animeId, { beforeWatch: () => (clicked = Date.now()) });
  return clicked;
}

test("a resumed title whose sources all fail saves nothing and says so without a spinner, for good", async () => {
  await control.scenario({ failLookups: ["velmora", "anilibria", "kodik"] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    // Title 1 resumes episode 3 at 3 s.
    const clicked = await openTimed(session, 1);
    await waitFor("the not-found message", async () => (await screenState(session)).message === NOT_FOUND);
    await sleep(Math.max(0, clicked + PAST_FIRST_TICK_MS - Date.now()));
    assert.deepEqual(await control.log(SAVE), [], "no position saved");
    assert.deepEqual(
      (await control.log({ kind: "ws-message" })).filter((entry) => entry.data?.includes("send_watch_data")), [],
      "no position sent");
    // Well past the message timer's 10 s: still there, and no spinner.
    assert.deepEqual(await screenState(session), { message: NOT_FOUND, spinner: false });
    await session.screenshot("player-no-source");
  } finally {
    await app.quit();
  }
});

test("with a slow playlist no position is saved before the video has data", async () => {
  await control.scenario({ rules: [{ host: "media", path: "video/hls/index.m3u8", delayMs: 16000 }] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    const clicked = await openTimed(session, 1);
    await sleep(Math.max(0, clicked + PAST_FIRST_TICK_MS - Date.now()));
    const state = await videoState(session);
    assert.ok(state.readyState < 2, `the playlist is still on its way: ${JSON.stringify(state)}`);
    assert.deepEqual(await control.log(SAVE), [], "no position saved");
    // Still loading: here the spinner is right.
    assert.equal((await screenState(session)).spinner, true);
  } finally {
    await app.quit();
  }
});

test("a network failure's message stays while the buffered rest plays out, and after, without a spinner", async () => {
  // Every segment from 6 s on answers 404: the engine fails for good while
  // the video still has three segments to play.
  const rules = [];
  for (let segment = 3; segment < 15; segment++) {
    rules.push({ host: "media", path: `video/hls/segment${segment}.ts`, status: 404 });
  }
  await control.scenario({ rules });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    // Title 4 starts at 0 s.
    await openPlayer(session, 4);
    await waitFor("the network message", async () => (await screenState(session)).message === NETWORK_ERROR,
      { timeout: 20000 });
    const shownAt = Date.now();
    // The buffered 6 s play out ("playing" follows the failure) and stop.
    await waitFor("the end of the buffer", async () => (await videoState(session)).time > 5.5, { timeout: 20000 });
    assert.equal((await screenState(session)).message, NETWORK_ERROR, "still shown while the rest played");
    await sleep(Math.max(0, shownAt + 11000 - Date.now()));
    const state = await videoState(session);
    assert.ok(state.time < 6.5, `stopped at the failure: ${JSON.stringify(state)}`);
    assert.deepEqual(await screenState(session), { message: NETWORK_ERROR, spinner: false });
    await session.screenshot("player-network-error");
  } finally {
    await app.quit();
  }
});
