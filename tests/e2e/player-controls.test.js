// The player's controls in the real window: under a busy machine they fade
// out 2.5 s after the pointer stopped, counted in the page's own clock, even
// when the page's timers fire late; and a seek asked for while a resumed
// episode is still loading leaves its resume position alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { openPlayer, videoState, waitForPlayback } from "./player-flow.js";
import { SAVES } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

test("the controls are gone 2.5 s after the pointer stopped, counted in the page's own clock", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, 4);
    let last;
    await waitFor("playback", async () => (last = await videoState(session))?.time > 0.5, { timeout: 30000 })
      .catch((error) => {
        throw new Error(`${error.message}; the video: ${JSON.stringify(last)}`);
      });
    const gone = await session.executeAsync(`
      const done = arguments[0];
      const layer = document.querySelector('.video_container_space');
      // A pointer move over the picture, timed in the page.
      document.querySelector('.video_container_play_space3')
        .dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
      const from = performance.now();
      const timer = setInterval(() => {
        const waited = performance.now() - from;
        if (Number(layer.style.opacity) <= 0 || waited > 6000) {
          clearInterval(timer);
          done(waited);
        }
      }, 10);`);
    assert.ok(gone >= 2400 && gone <= 2800, `controls gone after ${gone} ms`);
  } finally {
    await app.quit();
  }
});

test("→ and a timeline click while a resumed episode is still loading neither restart it at 0:00 nor overwrite its saved position", async () => {
  // Title 5 resumes episode 1 at 4 s; its playlist comes 5 s late.
  const save = SAVES.find((entry) => entry.anime_id === 5);
  await control.scenario({ rules: [{ host: "media", path: "video/hls/index.m3u8", delayMs: 5000, times: 1 }] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, 5);
    await control.wait({ host: "media", path: "video/hls/index.m3u8", timeout: 30000 });
    assert.ok((await videoState(session)).readyState < 1, "the playlist is still held");
    await session.cmd("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE014" }, { type: "keyUp", value: "\uE014" }] }],
    });
    await session.cmd("DELETE", "/actions");
    await session.click(".ui_timeline");
    assert.ok((await videoState(session)).readyState < 1, "both came before the playlist");

    await waitForPlayback(session, save.time + 0.5, "the resumed episode");
    // Played: from the saved position on (the video may show a moment of
    // 0:00 before the resume seek lands), never the stretch before it.
    const played = await session.execute(`const p = document.querySelector('.video_container video').played;
      return Array.from({ length: p.length }, (_, i) => [p.start(i), p.end(i)]);`);
    assert.ok(played.some(([start]) => Math.abs(start - save.time) < 0.5), `played ${JSON.stringify(played)}`);
    assert.ok(played.every(([start, end]) => start > save.time - 0.5 || end < 1), `played ${JSON.stringify(played)}`);
    const [saved] = await control.wait({ host: "api", method: "POST", path: "episodes/saves/save", timeout: 30000 });
    assert.ok(saved.json.time >= save.time, `saved ${JSON.stringify(saved.json)}`);
  } finally {
    await app.quit();
  }
});
