// The player's overlays in the real window against the stand-in: the quality
// menu switches the stream, the translations panel remembers its choice for
// the next visit, the skip prompt appears 2 s ahead of a moment, and the
// automatic skip after two skipped visits jumps past the moment.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { FROM_START, clickText, goHome, openPlayer, serveSkips, showControls, videoState, waitForPlayback } from "./player-flow.js";
import { ANILIBRIA_TRANSLATION_TITLE, VIDEO } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

/** Texts of the overlay's rows, with the selected one marked by a leading "*". */
const overlayRows = (session, css) => session.execute(
  `return [...document.querySelectorAll(arguments[0])].map((row) =>
     (row.classList.contains('active') ? '*' : '') + row.querySelector('.button_text, .episode_button_info_title').textContent);`,
  css);

/**
 * Records, every 10 ms in the page, the video's position and whether the skip
 * prompt shows, so that timings are read in the page's own clock.
 */
function startTrace(session) {
  return session.execute(`
    window.__trace = [];
    window.__traceTimer = setInterval(() => {
      const video = document.querySelector('.video_container video');
      if (!video) return;
      window.__trace.push({ at: performance.now(), time: video.currentTime,
        prompt: document.querySelector('.skips_module') !== null });
    }, 10);`);
}
const readTrace = (session) => session.execute("clearInterval(window.__traceTimer); return window.__trace;");

test("the quality menu marks the playing quality and switches the HLS stream to the MP4", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  try {
    // Title 4 has no own uploads: Kodik's 720 (HLS) starts, its 360 is the MP4.
    await openPlayer(session, 4);
    const hls = await waitForPlayback(session, 1);
    assert.match(hls.src, /^blob:/);

    await session.click(".video_container [aria-label='settings']");
    await session.waitForSelector(".settings.video_obj");
    assert.deepEqual(await overlayRows(session, ".video_obj_content .button"), [
      "Скорость воспроизведения", "Качество", "Остальное",
    ]);
    await clickText(session, ".button_text", "Качество");
    await session.waitForSelector(".settings.video_obj.quality");
    assert.deepEqual(await overlayRows(session, ".video_obj_content .button"), ["Назад", "*720p", "360p"]);
    await showControls(session);
    await session.screenshot("player-overlay-quality");

    await clickText(session, ".qua_button .button_text", "360p");
    await waitFor("the overlay to close", async () => !(await session.exists(".settings.video_obj")));
    const mp4 = await waitFor("the MP4 playing", async () => {
      const state = await videoState(session);
      return state.src.endsWith(".mp4") && !state.paused && state;
    }, { timeout: 20000 });
    assert.equal(mp4.src, VIDEO.mp4);
    await waitForPlayback(session, mp4.time, "the MP4");

    await session.click(".video_container [aria-label='settings']");
    await clickText(session, ".button_text", "Качество");
    assert.deepEqual(await overlayRows(session, ".video_obj_content .button"), ["Назад", "720p", "*360p"]);
  } finally {
    await app.quit();
  }
});

test("the translations panel switches and remembers the translation; the next visit starts with it", async () => {
  // The second episode's picture is missing: the episodes panel shows a dark fill for it.
  await control.scenario({ rules: [{ host: "media", path: "media/episodes/1/2.png", status: 404 }] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    // Title 1 resumes episode 3 in the first preferred translation, Studio Band;
    // AniLibria has the service's own 4K and 1080 uploads.
    await openPlayer(session, 1);
    const [first] = await control.wait({ host: "sources", path: "kodik/additional/1/3", timeout: 20000 });
    assert.equal(first.query.translation, "Studio Band");

    await clickText(session, ".bottom_row_episodes_icon", "language_japanese_kanaОзвучки");
    await session.waitForSelector(".settings.video_obj.translations .episode_button.active");
    assert.deepEqual(await overlayRows(session, ".episode_button"), [
      "*Studio Band", ANILIBRIA_TRANSLATION_TITLE, "AniDUB", "Crunchyroll",
    ]);
    await waitFor("the translations' badges", () => session.execute(
      "return document.querySelectorAll('.episode_button_badge').length === 2"));

    await control.clearLog();
    await clickText(session, ".episode_button_info_title", ANILIBRIA_TRANSLATION_TITLE);
    // The panel stays open with the choice marked, and the episode resolves anew.
    await waitFor("the new mark", async () =>
      (await overlayRows(session, ".episode_button"))[1] === `*${ANILIBRIA_TRANSLATION_TITLE}`);
    const [lookup] = await control.wait({ host: "sources", path: "kodik/additional/1/3", timeout: 20000 });
    assert.equal(lookup.query.translation, ANILIBRIA_TRANSLATION_TITLE);
    assert.equal((await session.localStorage()).translation_1, ANILIBRIA_TRANSLATION_TITLE);
    await waitFor("the storage mirror", () =>
      JSON.parse(app.readHostFile("local-storage.json") ?? "{}").translation_1 === ANILIBRIA_TRANSLATION_TITLE);
    await showControls(session);
    await session.screenshot("player-overlay-translations");

    // Episodes carry the badges of the current translation only.
    await session.click(".settings_closer");
    await clickText(session, ".bottom_row_episodes_icon", "horizontal_splitСезоны и серии");
    await session.waitForSelector(".settings.video_obj.episodes .episode_button.active");
    await waitFor("the episodes' badges", async () => JSON.stringify(await session.execute(
      `return [...document.querySelectorAll('.episode_button')].slice(0, 3).map((row) =>
         [...row.querySelectorAll('.episode_button_badge')].map((badge) => badge.textContent).join(' '));`))
      === JSON.stringify(["4K 1080p", "1080p", "1080p"]));
    // Each picture shows; the missing one is the shared dark fill, never the
    // broken-image icon with its alternative text.
    const pictures = await waitFor("the episodes' pictures", async () => {
      const states = await session.execute(
        `return [...document.querySelectorAll('.episode_button_image img')].slice(0, 3).map((image) =>
           image.classList.contains('picture-blank') ? 'blank' : image.complete && image.naturalWidth > 0 ? image.naturalWidth : null);`);
      return states.every((state) => state !== null) && states;
    });
    assert.deepEqual(pictures, [160, "blank", 160]);
    assert.deepEqual(await session.execute(
      "return [...document.querySelectorAll('.episode_button_image img')].filter((image) => image.alt !== '').length"), 0);
    await showControls(session);
    await session.screenshot("player-overlay-episodes");

    await goHome(session);
    await control.clearLog();
    await openPlayer(session, 1);
    const [again] = await control.wait({ host: "sources", path: "kodik/additional/1/3", timeout: 20000 });
    assert.equal(again.query.translation, ANILIBRIA_TRANSLATION_TITLE);
    await clickText(session, ".bottom_row_episodes_icon", "language_japanese_kanaОзвучки");
    await waitFor("the remembered mark", async () =>
      (await overlayRows(session, ".episode_button"))[1] === `*${ANILIBRIA_TRANSLATION_TITLE}`);
  } finally {
    await app.quit();
  }
});

test("the skip prompt shows 2 s before a moment: not before 1.75 s, and by 2.3 s", async () => {
  await serveSkips(control, [
    { id: 401, from: 4, to: 5, momentType: "Эндинг", translation: FROM_START.translation, moderated: true },
  ]);
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, FROM_START.animeId);
    await startTrace(session);
    await waitForPlayback(session, 2.5);
    const trace = await readTrace(session);
    const early = trace.filter((entry) => entry.time < 1.75);
    assert.ok(early.length > 0, "traced from the start");
    assert.deepEqual(early.filter((entry) => entry.prompt), [], "no prompt before 1.75 s");
    const shown = trace.find((entry) => entry.prompt);
    assert.ok(shown && shown.time <= 2.3, `prompt shown at ${shown?.time} s`);
    assert.deepEqual(
      await session.execute("return [...document.querySelectorAll('.skips_module_button')].map((b) => b.textContent)"),
      ["Смотреть заставку", "Пропустить"],
    );
    await showControls(session);
    await session.screenshot("player-skip-prompt");
  } finally {
    await app.quit();
  }
});

test("after two skipped visits the prompt skips by itself 5 s later and stores skip in front", async () => {
  await serveSkips(control, [
    { id: 402, from: 3, to: 12, momentType: "Опенинг", translation: FROM_START.translation, moderated: true },
  ]);
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await session.execute("localStorage.setItem('skip_module_last_actions', 'skip,skip')");
    await openPlayer(session, FROM_START.animeId);
    await startTrace(session);
    // Two fifths into the countdown, the fill shows well.
    await waitFor("the countdown under way", () => session.execute(
      "return parseFloat(document.querySelector('.skips_module_button_overflow')?.style.maxWidth) < 60"), { timeout: 20000 });
    await showControls(session);
    await session.screenshot("player-skip-countdown");
    await waitForPlayback(session, 12.5, "after the skip");
    const trace = await readTrace(session);

    const shown = trace.find((entry) => entry.prompt);
    const jump = trace.findIndex((entry, index) => index > 0 && entry.time >= 12 && trace[index - 1].time < 11);
    assert.ok(shown && jump > 0, "a prompt, then a jump to the moment's end");
    const waited = trace[jump].at - shown.at;
    const playedBefore = trace[jump - 1].time - shown.time;
    assert.ok(waited >= 4900 && waited <= 7000, `skipped ${waited} ms after the prompt`);
    assert.ok(playedBefore >= 4.5 && playedBefore <= 5.5, `after ${playedBefore} s of playback`);
    assert.ok(trace[jump].time < 12.5, `landed at ${trace[jump].time} s`);

    assert.equal((await session.localStorage()).skip_module_last_actions, "skip,skip,skip");
    await waitFor("the storage mirror", () =>
      JSON.parse(app.readHostFile("local-storage.json") ?? "{}").skip_module_last_actions === "skip,skip,skip");
  } finally {
    await app.quit();
  }
});
