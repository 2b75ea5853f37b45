import { act } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { CommonFields } from "../core/store";
import { selectCurrentEpisode, selectCurrentEpisodes, selectCurrentTranslation, selectPlayerMessage } from "../core/store";
import type { Anime, Episode } from "../core/types";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderHookWithProviders } from "../test/renderWithProviders";
import { NOT_FOUND_MESSAGE } from "./sources";
import { useEpisodeChoice } from "./useEpisodeChoice";

const LIST_URL = "https://127.0.0.1:47801/episodes/anime/7";
const ANIME = { id: 7, titles: { russian: "Кусь" } } as Anime;
const episodeOf = (number: number, animeId = 7, titles = ["Crunchyroll", "AniDUB", "Studio Band"]): Episode => ({
  ID: 7000 + number,
  number,
  season: 1,
  picture: "",
  anime_id: animeId,
  translations: titles.map((title) => ({ translation: { title, note: "voice" } })),
});
const EPISODES = [episodeOf(1), episodeOf(2), episodeOf(3)];

let http: FakeHttp;
beforeEach(() => {
  vi.useFakeTimers();
  http = installFakeHttp();
  vi.spyOn(console, "error").mockImplementation(() => {});
  return () => vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

async function choose(fields: Partial<CommonFields>, answer?: FakeAnswer | Promise<FakeAnswer>) {
  if (answer) http.on("GET", LIST_URL, () => answer);
  const setHalt = vi.fn();
  const view = renderHookWithProviders(() => useEpisodeChoice(setHalt), {
    preloadedState: { currentAnime: ANIME, ...fields },
  });
  await flush();
  return { ...view, setHalt };
}

describe("the opening's episode choice", () => {
  test.each([
    { what: "no save", save: undefined, number: 1 },
    { what: "a save of this title", save: { animeId: 7, episode: 2, time: 10 }, number: 2 },
    { what: "a save of another title", save: { animeId: 8, episode: 3, time: 10 }, number: 1 },
  ])("with $what, takes episode $number of the stored list without asking", async ({ save, number }) => {
    const { store, result, setHalt } = await choose({ currentEpisodes: EPISODES, pageProps: { watch_save: save } });
    expect(http.calls).toEqual([]);
    expect(result.current).toBe(true);
    expect(selectCurrentEpisode(store.getState())?.number).toBe(number);
    expect(setHalt).not.toHaveBeenCalled();
  });

  test.each([
    { stored: {}, title: "AniDUB" },
    { stored: { translation_7: "Studio Band", fav_trans: "Crunchyroll" }, title: "Studio Band" },
    { stored: { fav_trans: "Crunchyroll" }, title: "Crunchyroll" },
    { stored: { translation_7: "Ghost dub", fav_trans: "Studio Band" }, title: "AniDUB" },
  ])("with $stored stored, chooses the translation $title", async ({ stored, title }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const { store } = await choose({ currentEpisodes: EPISODES });
    expect(selectCurrentTranslation(store.getState())?.title).toBe(title);
  });

  // Only a page back from a recovery opens the player with a translation named.
  test.each([
    { what: "the named one when the episode has it", save: { episode: 2, translation: "Crunchyroll" }, title: "Crunchyroll" },
    { what: "the preferred one when it lacks it", save: { episode: 2, translation: "Ghost dub" }, title: "Studio Band" },
    { what: "the preferred one for another episode", save: { episode: 3, translation: "Crunchyroll" }, title: "Studio Band" },
  ])("with a translation named in the save, chooses $what", async ({ save, title }) => {
    localStorage.setItem("translation_7", "Studio Band");
    const list = [episodeOf(1), episodeOf(2), episodeOf(3, 7, ["AniDUB", "Studio Band"])];
    const { store } = await choose({
      currentEpisodes: list,
      pageProps: { watch_save: { animeId: 7, time: 4, ...save } },
    });
    expect(selectCurrentEpisode(store.getState())?.number).toBe(save.episode);
    expect(selectCurrentTranslation(store.getState())?.title).toBe(title);
  });

  test("asks the service when the stored list is another title's, and stores its list", async () => {
    const { store, result } = await choose(
      { currentEpisodes: [episodeOf(1, 8)], pageProps: { watch_save: { animeId: 7, episode: 3, time: 1 } } },
      { status: 200, body: EPISODES },
    );
    expect(http.calls.map((call) => call.url)).toEqual([LIST_URL]);
    expect(selectCurrentEpisodes(store.getState())).toHaveLength(3);
    expect(selectCurrentEpisode(store.getState())?.number).toBe(3);
    expect(result.current).toBe(true);
  });

  test("says that nothing was found when the saved episode is missing, and clears an episode left from before", async () => {
    const { store, setHalt, result } = await choose({
      currentEpisodes: EPISODES,
      currentEpisode: episodeOf(1, 5),
      pageProps: { watch_save: { animeId: 7, episode: 9, time: 1 } },
    });
    expect(selectCurrentEpisode(store.getState())).toBeUndefined();
    expect(selectPlayerMessage(store.getState())).toBe(NOT_FOUND_MESSAGE);
    expect(setHalt).toHaveBeenCalledWith(NOT_FOUND_MESSAGE);
    expect(result.current).toBe(true);
  });

  test.each<[string, FakeAnswer]>([
    ["an answer that is no list", { status: 200, body: { episodes: [] } }],
    ["a failed request", { status: 500, body: {} }],
    ["no connection", { networkError: true }],
  ])("after %s, the choice ends with no episode", async (_what, answer) => {
    const { store, result } = await choose({}, answer);
    expect(result.current).toBe(true);
    expect(selectCurrentEpisode(store.getState())).toBeUndefined();
    expect(console.error).toHaveBeenCalled();
  });

  test("an answer after the page closed changes nothing", async () => {
    let answer: (value: FakeAnswer) => void = () => {};
    const { store, unmount } = await choose({}, new Promise<FakeAnswer>((resolve) => (answer = resolve)));
    unmount();
    answer({ status: 200, body: EPISODES });
    await flush();
    expect(selectCurrentEpisodes(store.getState())).toBeUndefined();
    expect(selectCurrentEpisode(store.getState())).toBeUndefined();
  });

  test("chooses nothing without a title", async () => {
    const { result } = await choose({ currentAnime: undefined });
    expect(result.current).toBe(false);
    expect(http.calls).toEqual([]);
  });
});
