// Steps shared by the end-to-end tests of the player: opening a title's player from the home page, and reading the
// video's playback.
import { waitFor } from "./harness.js";
import { ANIME, SAVES } from "../standin/data.js";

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
