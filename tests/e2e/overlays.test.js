// The player's overlays in the real window against the stand-in: the quality
// menu switches the stream, the translations panel remembers its choice for
// the next visit, the skip prompt appears 2 s ahead of a moment, and the
// automatic skip after two skipped visits jumps past the moment.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sleep, waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { goHome, openPlayer, videoState, waitForPlayback } from "./player-flow.js";
import { ANILIBRIA_TRANSLATION_TITLE, VIDEO } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

/** Moves the pointer over the picture, which brings the faded controls (and the overlay) back. */
async function showControls(session) {
  const origin = await session.findRef(".video_container_play_space3");
  for (const x of [-20, 20]) {
    await session.cmd("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin, x, y: 0 }] }],
    });
  }
  await session.cmd("DELETE", "/actions");
}

/** Clicks the first element matching `css` whose text is exactly `text`. */
function clickText(session, css, text) {
  return waitFor(`"${text}" in ${css}`, () => session.execute(
    `const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]);
     element?.click();
     return Boolean(element);`, css, text));
}

/** Texts of the overlay's rows, with the selected one marked by a leading "*". */
const overlayRows = (session, css) => session.execute(
  `return [...document.querySelectorAll(arguments[0])].map((row) =>
     (row.classList.contains('active') ? '*' : '') + row.querySelector('.button_text, .episode_button_info_title').textContent);`,
  css);

// Every skip request of the player gets these moments, whatever the episode.
function serveSkips(moments) {
  return control.scenario({ rules: [{ host: "api", method: "GET", path: "skips/find/", json: moments }] });
}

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

// The first title without a saved position starts at 0 s in Studio Band (Kodik's 720 HLS).
const FROM_START = { animeId: 4, translation: "Studio Band" };

test("the skip prompt shows 2 s before a moment: not before 1.75 s, and by 2.3 s", async () => {
  await serveSkips([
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
  await serveSkips([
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

test("a prompt left from the last episode goes at once and acts on nothing of the next", async () => {
  // One long opening, listed for every episode; the next episode's lookup is slow.
  await control.scenario({ rules: [
    { host: "api", method: "GET", path: "skips/find/", json: [
      { id: 403, from: 1, to: 25, momentType: "Опенинг", translation: FROM_START.translation, moderated: true },
    ] },
    { host: "sources", method: "GET", path: `videos/sources/${FROM_START.animeId}/2`, delayMs: 4000 },
  ] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, FROM_START.animeId);
    await session.waitForSelector(".skips_module", 20000);
    await clickText(session, ".bottom_row_episodes_icon", "skip_next2 серия");
    // While episode 2 resolves, the old prompt is gone: nothing to press.
    await sleep(300);
    assert.equal(await session.exists(".skips_module"), false, "no prompt while the next episode loads");
    await waitForPlayback(session, 2, "episode 2");
    const state = await videoState(session);
    assert.ok(state.time < 10, `episode 2 plays from its start: ${state.time} s`);
    assert.equal((await session.localStorage()).skip_module_last_actions, undefined, "no choice stored");
  } finally {
    await app.quit();
  }
});

test("the skip prompt hides under the open settings box and holds its countdown; a click on 1.25 sets the speed", async () => {
  await serveSkips([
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
