// Streams of other shapes than the stand-in's plain one, in the real window:
// AES-128 encrypted segments play across their boundary and after a quality
// switch, and a master playlist whose sound is a separate audio rendition
// plays with that audio.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { FROM_START, clickText, openPlayer, videoState, waitForPlayback } from "./player-flow.js";
import { VIDEO } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

/** Every lookup of the title without own uploads answers these sources. */
const serveSources = (items, ...rules) => control.scenario({
  rules: [{ host: "sources", method: "GET", path: `videos/sources/${FROM_START.animeId}/`, json: items }, ...rules],
});

/**
 * Collects the engine's error records: the player writes each one the engine
 * reports with console.error. Kept as their type, detail and fatal flag.
 */
const watchErrors = (session) => session.execute(`
  window.__errors = [];
  const write = console.error.bind(console);
  console.error = (...args) => {
    for (const a of args) {
      if (a && typeof a === 'object' && 'details' in a) window.__errors.push({ type: a.type, details: a.details, fatal: a.fatal });
    }
    write(...args);
  };`);
/** The engine's errors that lose media: fatal ones, and segments it could not parse or append. */
const mediaErrors = async (session) => (await session.execute("return window.__errors;"))
  .filter((error) => error.fatal || /parsing|append/i.test(error.details));

/** The video's buffered ranges as [start, end] pairs. */
const buffered = (session) => session.execute(`const b = document.querySelector('.video_container video').buffered;
  return Array.from({ length: b.length }, (_, i) => [b.start(i), b.end(i)]);`);

const shownMessage = (session) => session.execute(`const alert = document.querySelector('.player_alert');
  return alert && !alert.classList.contains('hidden') ? alert.textContent : '';`);

/** The whole stream lies in one range: no gap the player would jump over. */
function assertWhole(ranges, what) {
  assert.equal(ranges.length, 1, `${what}: ${JSON.stringify(ranges)}`);
  assert.ok(ranges[0][0] < 0.2 && ranges[0][1] > VIDEO.shortDuration - 0.2, `${what}: ${JSON.stringify(ranges)}`);
}

test("an AES-128 stream plays across its segment boundary with a whole buffer, and again after a quality switch", async () => {
  const second = `${VIDEO.encrypted}?quality=480`;
  await serveSources([
    { quality: 720, src: VIDEO.encrypted, srcName: "Kodik" },
    { quality: 480, src: second, srcName: "Kodik" },
  ],
  // The first segment (about 160 KB) comes in pieces, as over a real network:
  // hls.js hands on what it has streamed from 128 KiB on.
  { host: "media", path: "video/hls-aes/segment", pieceBytes: 32 * 1024, pieceDelayMs: 20 });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await watchErrors(session);
    await openPlayer(session, FROM_START.animeId);
    // The segments are 2 s long: this is well into the second one.
    const state = await waitForPlayback(session, 2.5, "the encrypted stream");
    assert.match(state.src, /^blob:/);
    const [key] = await control.log({ host: "media", path: "video/hls-aes/enc.key" });
    assert.equal(key?.status, 200, "the key was fetched");
    await waitFor("both segments buffered", async () => (await buffered(session)).some(([, end]) => end > 3.8));
    assertWhole(await buffered(session), "first source");

    // The other quality loads the stream anew, from where the first one was.
    await control.clearLog();
    await session.click(".video_container [aria-label='settings']");
    await clickText(session, ".button_text", "Качество");
    await clickText(session, ".qua_button .button_text", "480p");
    await control.wait({ host: "media", path: "video/hls-aes/segment1.ts", timeout: 20000 });
    const end = await waitFor("the second quality played to the end", async () => {
      const now = await videoState(session);
      return now.time > VIDEO.shortDuration - 0.3 && now;
    }, { timeout: 20000 });
    assert.match(end.src, /^blob:/);
    assertWhole(await buffered(session), "second source");

    assert.deepEqual(await mediaErrors(session), [], "no media lost");
    assert.equal(await shownMessage(session), "");
  } finally {
    await app.quit();
  }
});

test("a stream whose sound is a separate audio rendition requests its audio playlist and plays with an audio track", async () => {
  await serveSources([{ quality: 720, src: VIDEO.separateAudio, srcName: "Kodik" }]);
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await watchErrors(session);
    await openPlayer(session, FROM_START.animeId);
    await waitForPlayback(session, 1, "the stream with its audio rendition");
    await control.wait({ host: "media", path: "video/hls-audio/audio.m3u8" });
    await control.wait({ host: "media", path: "video/hls-audio/audio0.ts" });
    // The audio rendition's buffer is the video's audio track (the video playlist has no sound of its own).
    await waitFor("the video's audio track", () =>
      session.execute("return document.querySelector('.video_container video').audioTracks.length >= 1"));
    assert.equal(await session.execute("return document.querySelector('.video_container video').muted"), false);
    assert.deepEqual(await mediaErrors(session), [], "no media lost");
  } finally {
    await app.quit();
  }
});
