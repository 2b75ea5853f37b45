// Streams of other shapes than the stand-in's plain one, in the real window:
// AES-128 encrypted segments play across their boundary and after a quality
// switch, a master playlist whose sound is a separate audio rendition plays
// with that audio, and of a stream that mixes keyed and clear segments only
// the clear ones are streamed in pieces.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { FROM_START, clickText, openPlayer, videoState, waitForPlayback } from "./player-flow.js";
import { MEDIA_BASE, VIDEO } from "../standin/data.js";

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

/**
 * Records how the page reads each fetched segment: "streamed" (its body read
 * piece by piece) or "whole" (read at once). hls.js loads through the page's
 * fetch, looked up at each load.
 */
const watchLoads = (session) => session.execute(`
  window.__loads = [];
  const fetchFirst = window.fetch.bind(window);
  const bodyOf = Object.getOwnPropertyDescriptor(Response.prototype, 'body').get;
  window.fetch = async (...args) => {
    const response = await fetchFirst(...args);
    const name = new URL(response.url).pathname.split('/').pop();
    if (!name.endsWith('.ts')) return response;
    Object.defineProperty(response, 'body', {
      get() { window.__loads.push({ name, how: 'streamed' }); return bodyOf.call(response); },
    });
    response.arrayBuffer = () => {
      window.__loads.push({ name, how: 'whole' });
      return Response.prototype.arrayBuffer.call(response);
    };
    return response;
  };`);
const loads = (session) => session.execute("return window.__loads;");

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

/** A segment in pieces of 32 KiB, 20 ms apart. */
const PIECES = { pieceBytes: 32 * 1024, pieceDelayMs: 20 };

/** Opens the player on one of the stand-in's generated streams, watching its errors and how its segments are read. */
async function playGenerated(folder, ...rules) {
  await serveSources([{ quality: 720, src: `${MEDIA_BASE}video/${folder}/index.m3u8`, srcName: "Kodik" }], ...rules);
  const app = await launchSignedIn();
  try {
    await watchErrors(app.session);
    await watchLoads(app.session);
    await openPlayer(app.session, FROM_START.animeId);
    return app;
  } catch (error) {
    await app.quit();
    throw error;
  }
}

/** Names of the media requests of a generated stream, in the order they came. */
const segmentRequests = async (folder) =>
  (await control.log({ host: "media", path: `video/${folder}/` }))
    .map((entry) => entry.path.split("/").pop())
    .filter((name) => name.endsWith(".ts"));

test("a master with a keyed and a clear level streams only the clear segments, also after a switch back to the keyed level", async () => {
  const app = await playGenerated("keyed-levels",
    // Every segment (over 160 KB) comes in pieces, as over a real network.
    // The engine starts on the keyed level and soon switches up to the clear
    // one; the second clear segment is missing once, and the engine switches
    // back down to the keyed level, whose playlist it already has.
    { host: "media", path: "video/keyed-levels/clear-", times: 1, ...PIECES },
    { host: "media", path: "video/keyed-levels/clear-", status: 404, times: 1 },
    { host: "media", path: "video/keyed-levels/", ...PIECES });
  const { session } = app;
  try {
    let names = [];
    await waitFor("a keyed segment after a clear one", async () => {
      names = await segmentRequests("keyed-levels");
      const firstClear = names.findIndex((name) => name.startsWith("clear-"));
      return firstClear >= 0 && names.slice(firstClear).filter((name) => name.startsWith("keyed-")).length >= 2;
    }, { timeout: 30000 }).catch((error) => {
      throw new Error(`${error.message}; segments: ${names.join(" ")}`);
    });
    assert.ok(names[0].startsWith("keyed-"), `level 0 first: ${names}`);
    const state = await waitForPlayback(session, 10, "the stream of two levels");
    assert.match(state.src, /^blob:/);

    const read = await loads(session);
    const keyed = read.filter(({ name }) => name.startsWith("keyed-"));
    const clear = read.filter(({ name }) => name.startsWith("clear-"));
    assert.deepEqual(keyed.filter(({ how }) => how !== "whole"), [], `keyed segments: ${JSON.stringify(keyed)}`);
    assert.ok(keyed.length >= 2, `keyed segments: ${JSON.stringify(keyed)}`);
    assert.ok(clear.length >= 1 && clear.every(({ how }) => how === "streamed"), `clear segments: ${JSON.stringify(clear)}`);
    assert.deepEqual(await mediaErrors(session), [], "no media lost");
    const ranges = await buffered(session);
    assert.equal(ranges.length, 1, `one buffered range: ${JSON.stringify(ranges)}`);
    assert.equal(await shownMessage(session), "");
  } finally {
    await app.quit();
  }
});

test("a keyed audio rendition beside clear video is loaded whole and plays without a gap", async () => {
  const app = await playGenerated("keyed-audio", { host: "media", path: "video/keyed-audio/", ...PIECES });
  const { session } = app;
  try {
    const end = await waitFor("the stream played to the end", async () => {
      const now = await videoState(session);
      return now.time > VIDEO.shortDuration - 0.3 && now;
    }, { timeout: 30000 });
    assert.match(end.src, /^blob:/);
    const read = await loads(session);
    const audio = read.filter(({ name }) => name.startsWith("audio-"));
    const video = read.filter(({ name }) => name.startsWith("video-"));
    assert.ok(audio.length >= 2 && audio.every(({ how }) => how === "whole"), `audio segments: ${JSON.stringify(audio)}`);
    assert.ok(video.length >= 2 && video.every(({ how }) => how === "streamed"), `video segments: ${JSON.stringify(video)}`);
    assert.deepEqual(await mediaErrors(session), [], "no media lost");
    // Audio and video both cover the whole stream: the buffer is their common part.
    assertWhole(await buffered(session), "keyed audio");
    assert.ok(await session.execute("return document.querySelector('.video_container video').audioTracks.length >= 1"));
  } finally {
    await app.quit();
  }
});
