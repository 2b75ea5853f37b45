// The player's controls under a busy machine, in the real window: they fade
// out 2.5 s after the pointer stopped, counted in the page's own clock, even
// when the page's timers fire late.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { openPlayer, videoState } from "./player-flow.js";

const { launchSignedIn } = useStandin();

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
