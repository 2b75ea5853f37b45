import { act } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { selectSkips, setCurrentEpisode, setCurrentTranslation, setSkips, type CommonFields } from "../core/store";
import type { Anime, Episode, SkipMoment } from "../core/types";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { useAppSelector } from "../core/hooks";
import { renderHookWithProviders } from "../test/renderWithProviders";
import { useSkipMoments } from "./useSkipMoments";

const API = "https://127.0.0.1:47801/";
const ANIME = { id: 7, titles: { russian: "Кусь" } } as Anime;
const episodeOf = (number: number): Episode => ({ ID: number, number, season: 1, picture: "", anime_id: 7, translations: [] });
const moment = (id: number, translation: string, moderated: boolean): SkipMoment => ({
  id,
  from: 1,
  to: 3,
  momentType: "Опенинг",
  translation,
  moderated,
});
const MOMENTS = [moment(1, "AniDUB", true), moment(2, "AniDUB", false), moment(3, "Studio Band", true)];

let http: FakeHttp;
beforeEach(() => {
  vi.useFakeTimers();
  http = installFakeHttp();
  return () => vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

async function mount(fields: Partial<CommonFields> = {}, chosen = true) {
  const view = renderHookWithProviders(({ chosen }: { chosen: boolean }) => useSkipMoments(chosen), {
    preloadedState: {
      currentAnime: ANIME,
      currentEpisode: episodeOf(1),
      currentTranslation: { title: "AniDUB", note: "voice" },
      skips: [moment(9, "AniDUB", true)],
      ...fields,
    },
    initialProps: { chosen },
  });
  await flush();
  return view;
}

const ids = (state: Parameters<typeof selectSkips>[0]) => selectSkips(state)?.map((item) => item.id);

describe("the skip moments of the episode", () => {
  test.each([
    { category: null, expected: [1] },
    { category: "all", expected: [1, 2] },
  ])("keeps the current translation's moments under the category $category", async ({ category, expected }) => {
    if (category !== null) localStorage.setItem("skips_category", category);
    http.on("GET", `${API}skips/find/7/1`, { status: 200, body: MOMENTS });
    const { store } = await mount();
    expect(ids(store.getState())).toEqual(expected);
  });

  test("asks nothing before the opening's choice, nor without an episode", async () => {
    const waiting = await mount({}, false);
    expect(ids(waiting.store.getState())).toEqual([9]);
    const none = await mount({ currentEpisode: undefined });
    expect(ids(none.store.getState())).toEqual([9]);
    expect(http.calls).toEqual([]);
  });

  test.each<[string, FakeAnswer]>([
    ["a failed request", { status: 500, body: {} }],
    ["an answer that is no list", { status: 200, body: { skips: [] } }],
  ])("after %s, no moment of the last episode is left", async (_what, answer) => {
    http.on("GET", `${API}skips/find/7/1`, answer);
    const { store } = await mount();
    expect(selectSkips(store.getState())).toEqual([]);
  });

  test("asks again on a change of episode or translation, and empties the list while it waits", async () => {
    http.on("GET", `${API}skips/find/7/1`, { status: 200, body: MOMENTS });
    let answerSecond: (answer: FakeAnswer) => void = () => {};
    http.on("GET", `${API}skips/find/7/2`, () => new Promise<FakeAnswer>((done) => (answerSecond = done)));
    const { store } = await mount();
    act(() => void store.dispatch(setCurrentTranslation({ title: "Studio Band", note: "voice" })));
    await flush();
    expect(ids(store.getState())).toEqual([3]);

    act(() => void store.dispatch(setCurrentEpisode(episodeOf(2))));
    await flush();
    expect(selectSkips(store.getState())).toEqual([]);
    answerSecond({ status: 200, body: [moment(4, "Studio Band", true)] });
    await flush();
    expect(ids(store.getState())).toEqual([4]);
    expect(http.calls.map((call) => call.url)).toEqual([
      `${API}skips/find/7/1`,
      `${API}skips/find/7/1`,
      `${API}skips/find/7/2`,
    ]);
  });

  test("gives no moment of the last episode or translation from the render that changes it", async () => {
    http.on("GET", `${API}skips/find/7/1`, { status: 200, body: MOMENTS });
    http.on("GET", `${API}skips/find/7/2`, () => new Promise<FakeAnswer>(() => {}));
    // What each render gives, beside the episode and translation that render shows.
    const renders: [number | undefined, string | undefined, (number | string)[]][] = [];
    const view = renderHookWithProviders(
      () => {
        const moments = useSkipMoments(true);
        const { currentEpisode, currentTranslation } = useAppSelector((state) => state.common.common);
        renders.push([currentEpisode?.number, currentTranslation?.title, moments.map((item) => item.id)]);
      },
      { preloadedState: { currentAnime: ANIME, currentEpisode: episodeOf(1), currentTranslation: { title: "AniDUB", note: "voice" } } },
    );
    await flush();
    expect(renders.at(-1)).toEqual([1, "AniDUB", [1]]);

    const since = renders.length;
    act(() => void view.store.dispatch(setCurrentTranslation({ title: "Studio Band", note: "voice" })));
    await flush();
    act(() => void view.store.dispatch(setCurrentEpisode(episodeOf(2))));
    await flush();
    const changed = renders.slice(since);
    expect(changed.find(([, title]) => title === "Studio Band")).toEqual([1, "Studio Band", []]);
    expect(changed.find(([number]) => number === 2)).toEqual([2, "Studio Band", []]);
  });

  test("an answer that is no longer current changes nothing", async () => {
    let answerFirst: (answer: FakeAnswer) => void = () => {};
    http.on("GET", `${API}skips/find/7/1`, () => new Promise<FakeAnswer>((done) => (answerFirst = done)));
    const { store, unmount } = await mount();
    unmount();
    act(() => void store.dispatch(setSkips([moment(5, "AniDUB", true)])));
    answerFirst({ status: 200, body: MOMENTS });
    await flush();
    expect(ids(store.getState())).toEqual([5]);
  });
});
