import { act } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import {
  selectCurrentQualities,
  selectCurrentQuality,
  selectCurrentTranslation,
  selectPlayerMessage,
  setCurrentEpisode,
  setCurrentQuality,
  setCurrentTranslation,
  type CommonFields,
} from "../core/store";
import type { Anime, Episode, Translation } from "../core/types";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderHookWithProviders } from "../test/renderWithProviders";
import type { Playback } from "./engine";
import { useSourceResolution } from "./useSourceResolution";

const SOURCES = "https://127.0.0.1:47802/";
const HLS = "https://cdn.test/ep/index.m3u8";
const MP4 = "https://cdn.test/ep/clip.mp4";
const ANIME = { id: 7, titles: { russian: "Кусь" } } as Anime;
const t = (title: string): Translation => ({ title, note: "voice" });
const episodeOf = (number: number): Episode => ({
  ID: 7000 + number,
  number,
  season: 1,
  picture: "",
  anime_id: 7,
  translations: [{ translation: t("Crunchyroll") }, { translation: t("AniDUB") }],
});
const ownUrl = (episode: number, title: string) =>
  `${SOURCES}kodik/additional/7/${episode}?translation=${encodeURIComponent(title)}&alt=`;
const uploads = (title: string) => [
  { quality: 360, src: MP4, uploader: "kitsune", translation: title },
  { quality: 1080, src: HLS, uploader: "kitsune", translation: title },
];

let http: FakeHttp;
let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  http = installFakeHttp();
  bridge = installFakeBridge();
  bridge.serveFiles();
  bridge.handle("update_rich_presence", () => null);
  return () => vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

function fakePlayback(starts = true) {
  return {
    startSource: vi.fn((src: string | undefined) => starts && src !== undefined),
    unload: vi.fn(),
  } as unknown as Playback & { startSource: ReturnType<typeof vi.fn>; unload: ReturnType<typeof vi.fn> };
}

async function resolve(fields: Partial<CommonFields>, options: { chosen?: boolean; starts?: boolean } = {}) {
  const playback = fakePlayback(options.starts);
  const playbackRef = { current: { currentTime: 0 } };
  const seek = vi.fn();
  const setHalt = vi.fn();
  const view = renderHookWithProviders(
    ({ chosen }: { chosen: boolean }) => useSourceResolution({ chosen, playback, playbackRef, seek, setHalt }),
    {
      preloadedState: { currentAnime: ANIME, currentEpisode: episodeOf(2), currentTranslation: t("AniDUB"), ...fields },
      initialProps: { chosen: options.chosen ?? true },
    },
  );
  await flush();
  return { ...view, playback, playbackRef, seek, setHalt };
}

const lookups = () => http.calls.filter((call) => call.url.startsWith(`${SOURCES}kodik/`)).map((call) => call.url);

describe("resolving the sources", () => {
  test("waits for the opening's choice", async () => {
    const { rerender, playback } = await resolve({}, { chosen: false });
    expect(http.calls).toEqual([]);
    http.on("GET", ownUrl(2, "AniDUB"), { status: 200, body: uploads("AniDUB") });
    rerender({ chosen: true });
    await flush();
    expect(lookups()).toEqual([ownUrl(2, "AniDUB")]);
    expect(playback.startSource).toHaveBeenCalledWith(HLS);
  });

  test("stops the previous video, then starts the highest quality and tells Discord", async () => {
    http.on("GET", ownUrl(2, "AniDUB"), { status: 200, body: uploads("AniDUB") });
    const { store, playback, seek, setHalt } = await resolve({});
    expect(setHalt).toHaveBeenCalledWith(null);
    expect(playback.unload.mock.invocationCallOrder[0]).toBeLessThan(playback.startSource.mock.invocationCallOrder[0]);
    expect(seek.mock.calls).toEqual([[0]]);
    expect(selectCurrentQualities(store.getState())?.map((q) => q.quality)).toEqual([1080, 360]);
    expect(selectCurrentQuality(store.getState())?.src).toBe(HLS);
    expect(playback.startSource.mock.calls).toEqual([[HLS]]);
    const presence = bridge.calls.find((call) => call.cmd === "update_rich_presence");
    expect(presence?.args).toMatchObject({ details: "Смотрит Кусь", stateText: "2 серия (AniDUB)" });
  });

  test("says it is loading while the lookup runs", async () => {
    http.on("GET", ownUrl(2, "AniDUB"), () => new Promise<FakeAnswer>(() => {}));
    const { store } = await resolve({});
    expect(selectPlayerMessage(store.getState())).toBe("Загрузка...");
  });

  test.each([
    { what: "this episode", save: { animeId: 7, episode: 2, time: 3725 }, starts: true, seeks: [[0], [3725]] },
    { what: "another episode", save: { animeId: 7, episode: 3, time: 3725 }, starts: true, seeks: [[0]] },
    { what: "another title", save: { animeId: 8, episode: 2, time: 3725 }, starts: true, seeks: [[0]] },
    { what: "this episode, when the source does not start", save: { animeId: 7, episode: 2, time: 3725 }, starts: false, seeks: [[0]] },
  ])("with a save of $what, seeks $seeks", async ({ save, starts, seeks }) => {
    http.on("GET", ownUrl(2, "AniDUB"), { status: 200, body: uploads("AniDUB") });
    const { seek, playback } = await resolve({ pageProps: { watch_save: save } }, { starts });
    expect(seek.mock.calls).toEqual(seeks);
    // A source that did not start leaves nothing playing.
    expect(playback.unload).toHaveBeenCalledTimes(starts ? 1 : 2);
  });

  test("looks up afresh on a change of translation and drops the answer it replaced", async () => {
    let answerFirst: (answer: FakeAnswer) => void = () => {};
    http.on("GET", ownUrl(2, "AniDUB"), () => new Promise<FakeAnswer>((done) => (answerFirst = done)));
    http.on("GET", ownUrl(2, "Crunchyroll"), { status: 200, body: [{ quality: 720, src: MP4, uploader: "x" }] });
    const { store, playback } = await resolve({});
    act(() => void store.dispatch(setCurrentTranslation(t("Crunchyroll"))));
    await flush();
    answerFirst({ status: 200, body: uploads("AniDUB") });
    await flush();
    expect(lookups()).toEqual([ownUrl(2, "AniDUB"), ownUrl(2, "Crunchyroll")]);
    expect(selectCurrentQualities(store.getState())?.map((q) => q.quality)).toEqual([720]);
    expect(playback.startSource.mock.calls).toEqual([[MP4]]);
  });

  test("an episode picked without a translation first gets the one an opening would choose", async () => {
    http.on("GET", ownUrl(3, "AniDUB"), { status: 200, body: uploads("AniDUB") });
    const { store } = await resolve({ currentEpisode: undefined, currentTranslation: undefined });
    expect(http.calls).toEqual([]);
    act(() => void store.dispatch(setCurrentEpisode(episodeOf(3))));
    await flush();
    expect(selectCurrentTranslation(store.getState())?.title).toBe("AniDUB");
    expect(lookups()).toEqual([ownUrl(3, "AniDUB")]);
  });

  test.each([
    { position: 250, seeks: [[250]] },
    { position: 0, seeks: [] },
  ])("a quality chosen later restarts at position $position", async ({ position, seeks }) => {
    http.on("GET", ownUrl(2, "AniDUB"), { status: 200, body: uploads("AniDUB") });
    const { store, playback, playbackRef, seek } = await resolve({});
    playbackRef.current.currentTime = position;
    seek.mockClear();
    const low = selectCurrentQualities(store.getState())![1];
    act(() => void store.dispatch(setCurrentQuality(low)));
    expect(playback.startSource.mock.calls).toEqual([[HLS], [MP4]]);
    expect(seek.mock.calls).toEqual(seeks);
  });

  test("a quality set before the answer starts nothing of its own", async () => {
    http.on("GET", ownUrl(2, "AniDUB"), () => new Promise<FakeAnswer>(() => {}));
    const { store, playback } = await resolve({});
    act(() => void store.dispatch(setCurrentQuality({ quality: 720, src: MP4, srcName: "kitsune", tags: [] })));
    expect(playback.startSource).not.toHaveBeenCalled();
  });
});
