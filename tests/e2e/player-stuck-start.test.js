// Starts that cannot play by themselves, in the real window: a start whose
// seek never completes, not even after the source is loaded afresh, ends with
// the load-error message instead of a spinner for ever; a start whose play
// request the web view refuses waits for one click on play.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useStandin } from "./standin-hooks.js";
import { clickText, openPlayer, videoState, waitForPlayback } from "./player-flow.js";
import { waitFor } from "./harness.js";

const { control, launchSignedIn } = useStandin();

const LOAD_ERROR = "Произошла ошибка загрузки.";

/** What the player shows of a start: spinner, time text, centre play button, message. */
const playerView = (session) =>
  session.execute(`return {
    spinner: document.querySelector('.video_container_loader_space .loader') !== null,
    time: document.querySelector('.time_time')?.textContent ?? null,
    playButton: document.querySelector('[aria-label="play_pause"]')?.textContent ?? null,
    text: document.querySelector('.video_container').innerText,
  };`);

/** Episode `number` from the side panel, which then closes. */
async function pickEpisode(session, number) {
  await clickText(session, ".bottom_row_episodes_icon", "horizontal_splitСезоны и серии");
  await clickText(session, ".episode_button_info_title", `${number} эпизод`);
  await session.execute("document.querySelector('.settings_closer').click()");
}

test("a start whose seek stalls again after its reload ends with the load-error message, and the next episode plays", async () => {
  // Title 5 resumes episode 1 at 4 s; from the second segment (2 s) on the
  // media host takes the requests and never answers, so the resume seek
  // cannot complete, before the reload or after it.
  const held = Array.from({ length: 14 }, (_, i) => ({ host: "media", path: `video/hls/segment${i + 1}`, hang: true }));
  await control.scenario({ rules: held });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, 5);
    // The library's own media-error recovery shows the same message while it
    // goes on loading; the start has ended once the spinner has gone with it.
    await waitFor("the start to end", async () => {
      const view = await playerView(session);
      return view.text.includes(LOAD_ERROR) && !view.spinner;
    }, { timeout: 60_000, interval: 200 }).catch(async (error) => {
      throw new Error(`${error.message}; the player: ${JSON.stringify(await playerView(session))}, the video: ${JSON.stringify(await videoState(session))}`);
    });
    const ended = await playerView(session);
    assert.ok(ended.text.includes(LOAD_ERROR), "the message stays");
    assert.equal(ended.spinner, false, "no spinner once the start has ended");
    assert.equal(ended.time, null, "no 'загрузка...' either");
    // The source was asked for twice: the start and its one reload.
    const playlists = await control.log({ host: "media", path: "video/hls/index.m3u8" });
    assert.equal(playlists.length, 2, `playlist requests: ${playlists.length}`);
    await session.screenshot("player-stuck-start-ended");

    // The message stays; another episode starts afresh and plays.
    await control.scenario({ rules: [] });
    await pickEpisode(session, 2);
    await waitForPlayback(session, 2, "episode 2");
    const view = await playerView(session);
    assert.ok(!view.text.includes(LOAD_ERROR), "the message goes with the new start");
  } finally {
    await app.quit();
  }
});

test("a start whose play request is refused stops loading and plays with one click on play", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, 4);
    await waitForPlayback(session, 1, "episode 1");
    // The web view's refusal of playback without a user's gesture, for the
    // play requests and the video's own autoplay alike; a click is a gesture.
    await session.execute(`
      const realPlay = HTMLMediaElement.prototype.play;
      window.__refusals = 0;
      window.__refusePlay = true;
      HTMLMediaElement.prototype.play = function () {
        if (!window.__refusePlay) return realPlay.call(this);
        window.__refusals++;
        return Promise.reject(new DOMException("The request is not allowed", "NotAllowedError"));
      };
      document.querySelector('.video_container video').autoplay = false;
      document.addEventListener('click', (event) => {
        if (event.isTrusted) window.__refusePlay = false;
      }, { capture: true });`);
    // Picked by the page's own clicks, which are no gesture of the user's.
    await pickEpisode(session, 2);
    const waiting = await waitFor("the refused start to wait for a click", async () => {
      const [view, video, refusals] = await Promise.all([
        playerView(session), videoState(session), session.execute("return window.__refusals"),
      ]);
      return refusals > 0 && video.readyState >= 3 && !view.spinner && view.playButton === "play_arrow" && { view, video };
    }, { timeout: 30_000, interval: 200 }).catch(async (error) => {
      throw new Error(`${error.message}; the player: ${JSON.stringify(await playerView(session))}, the video: ${JSON.stringify(await videoState(session))}`);
    });
    assert.equal(waiting.video.paused, true);
    assert.match(waiting.view.time, /^00:00\/00:30$/, "the times show instead of 'загрузка...'");
    await session.screenshot("player-refused-start");

    await session.click('[aria-label="play_pause"]');
    await waitForPlayback(session, 0.5, "the clicked start");
  } finally {
    await app.quit();
  }
});
