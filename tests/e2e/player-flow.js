// Steps shared by the end-to-end tests of the player: opening a title's player from the home page, and reading the
// video's playback.
import { waitFor } from "./harness.js";
import { ANIME, SAVES } from "../standin/data.js";

// The first title without a saved position starts at 0 s in Studio Band (Kodik's 720 HLS).
export const FROM_START = Object.freeze({ animeId: 4, translation: "Studio Band" });

/** Every skip request of the player gets these moments, whatever the episode. */
export const serveSkips = (control, moments) =>
  control.scenario({ rules: [{ host: "api", method: "GET", path: "skips/find/", json: moments }] });

/**
 * In the page: opens one of the two side panels, picks the row with the given
 * text, closes the panel and answers whether the row was there, in one round
 * trip, so that a loop's time goes to playback and not to the driver. The
 * moment of the pick is kept in `window.__panelPickedAt` (page clock).
 */
export const PICK_IN_PANEL = `
  const [panel, text, done] = arguments;
  const find = (css, wanted) => [...document.querySelectorAll(css)].find((e) => e.textContent === wanted);
  find('.bottom_row_episodes_icon', panel).click();
  const from = performance.now();
  const timer = setInterval(() => {
    const row = find('.episode_button_info_title', text);
    if (!row && performance.now() - from < 10000) return;
    clearInterval(timer);
    window.__panelPickedAt = performance.now();
    row?.click();
    document.querySelector('.settings_closer')?.click();
    done(Boolean(row));
  }, 20);`;

export const titleOf = (id) => ANIME.find((a) => a.id === id).titles.russian;

/**
 * From the home page: the title's card, its anime page, then the watch button;
 * for a title with a saved position, once the button offers to resume it.
 */
export async function openPlayer(session, animeId, { beforeWatch = async () => {} } = {}) {
  const title = titleOf(animeId);
  await waitFor(`the card of ${title}`, () =>
    session.execute(
      `const card = [...document.querySelectorAll('.index-block-content-element-info-title')]
         .find((t) => t.textContent === arguments[0]);
       if (!card) return false;
       card.parentElement.click();
       return true;`,
      title,
    ), { timeout: 20000 });
  await waitFor("the anime page", () =>
    session.execute("return document.querySelector('.title-content-title')?.textContent === arguments[0]", title));
  if (SAVES.some((save) => save.anime_id === animeId)) {
    // The label turns into "<n> эп. (…)" once the saved position is known.
    await waitFor("the resume label", () =>
      session.execute("return /эп\\./.test(document.querySelector('.watch_button')?.textContent ?? '')"));
  }
  await beforeWatch();
  await session.click(".watch_button");
  await session.waitForSelector(".video_container video", 10000);
}

export const videoState = (session) =>
  session.execute(`const v = document.querySelector('.video_container video');
    return v && { time: v.currentTime, src: v.currentSrc, readyState: v.readyState, paused: v.paused, duration: v.duration };`);

/** Waits until the video plays past `time`, and a little further, so that it really advances. */
export async function waitForPlayback(session, time, what = "playback") {
  let last;
  const first = await waitFor(`${what} past ${time} s`, async () => {
    const state = (last = await videoState(session));
    return state && state.time > time && !state.paused && state;
  }, { timeout: 20000 }).catch((error) => {
    throw new Error(`${error.message}; the video: ${JSON.stringify(last)}`);
  });
  return waitFor(`${what} advancing`, async () => {
    const state = await videoState(session);
    return state.time > first.time + 0.5 && state;
  }, { timeout: 10000 });
}

export async function goHome(session) {
  await session.click(".titlebar-left .titlebar-button");
  await session.waitForSelector(".index-block-content-element-info-title", 10000);
}

/** Moves the pointer over the picture, which brings the faded controls (and the overlay) back. */
export async function showControls(session) {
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
export function clickText(session, css, text) {
  return waitFor(`"${text}" in ${css}`, () => session.execute(
    `const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]);
     element?.click();
     return Boolean(element);`, css, text));
}
