import { beforeEach, describe, expect, test, vi } from "vitest";
import type { CommonFields } from "../core/store";
import type { Anime, Episode, Quality } from "../core/types";
import { forgetPrefetch, openingSources, prefetchOpening } from "./openingPrefetch";
import { resolveSources } from "./sources";

vi.mock("./sources", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./sources")>()),
  resolveSources: vi.fn(),
}));
const lookups = vi.mocked(resolveSources);

const ANIME = { id: 7, titles: { russian: "Кусь" } } as Anime;
const episodeOf = (number: number, animeId = 7): Episode => ({
  ID: 7000 + number,
  number,
  season: 1,
  picture: "",
  anime_id: animeId,
  translations: ["Crunchyroll", "AniDUB"].map((title) => ({ translation: { title, note: "voice" } })),
});
const EPISODES = [episodeOf(1), episodeOf(2), episodeOf(3)];

function stateOf(fields: Partial<CommonFields>): CommonFields {
  return {
    currentPageLoading: "player",
    currentAnime: ANIME,
    currentEpisodes: EPISODES,
    pageProps: {},
    ...fields,
  } as CommonFields;
}

let answers = 0;
beforeEach(() => {
  forgetPrefetch();
  localStorage.clear();
  lookups.mockReset();
  answers = 0;
  lookups.mockImplementation(() => Promise.resolve([{ quality: ++answers, src: "x" } as Quality]));
});

describe("the opening's prefetched lookups", () => {
  test.each([
    { what: "no save", props: {}, episode: 1, translation: "AniDUB", stored: {} },
    { what: "a save of this title", props: { watch_save: { animeId: 7, episode: 3, time: 5 } }, episode: 3, translation: "AniDUB", stored: {} },
    { what: "a stored translation", props: {}, episode: 1, translation: "Crunchyroll", stored: { translation_7: "Crunchyroll" } },
  ])("with $what, looks up what the player will choose, and the player takes that answer", async (c) => {
    for (const [key, value] of Object.entries(c.stored)) localStorage.setItem(key, value);
    prefetchOpening(stateOf({ pageProps: c.props }));
    expect(lookups.mock.calls).toEqual([[7, c.episode, c.translation, ""]]);

    const first = await openingSources(7, c.episode, c.translation);
    expect(lookups).toHaveBeenCalledTimes(1);
    expect(first[0]?.quality).toBe(1);
  });

  test.each([
    { what: "the switch goes elsewhere", fields: { currentPageLoading: "index" as const } },
    { what: "no title", fields: { currentAnime: undefined } },
    { what: "no stored list", fields: { currentEpisodes: undefined } },
    { what: "another title's list", fields: { currentEpisodes: [episodeOf(1, 8)] } },
    { what: "a saved episode missing from the list", fields: { pageProps: { watch_save: { animeId: 7, episode: 9, time: 1 } } } },
    { what: "an episode without translations", fields: { currentEpisodes: [{ ...episodeOf(1), translations: [] }] } },
  ])("looks nothing up when $what", ({ fields }) => {
    prefetchOpening(stateOf(fields));
    expect(lookups).not.toHaveBeenCalled();
  });

  test("an answer is used once, and only for the episode and translation it was made for", async () => {
    prefetchOpening(stateOf({}));
    // The player chose otherwise (the user's choice moved on): a fresh lookup.
    expect((await openingSources(7, 2, "AniDUB"))[0]?.quality).toBe(2);
    // The prefetched answer went with that first resolution.
    expect((await openingSources(7, 1, "AniDUB"))[0]?.quality).toBe(3);
    expect(lookups.mock.calls.map((call) => call[1])).toEqual([1, 2, 1]);
  });

  test("a later switch replaces what an earlier one started, even when it can look nothing up", async () => {
    prefetchOpening(stateOf({}));
    prefetchOpening(stateOf({ currentEpisodes: undefined }));
    await openingSources(7, 1, "AniDUB");
    expect(lookups).toHaveBeenCalledTimes(2);
  });
});
