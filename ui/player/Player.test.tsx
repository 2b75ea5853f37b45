import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EventsRef } from "../core/eventsSocket";
import { readRecoveredRecord } from "../core/recoveryRecord";
import {
  selectCurrentEpisode,
  selectCurrentQualities,
  selectCurrentTranslation,
  selectPlayerMessage,
  selectSkips,
  setCurrentEpisode,
  setCurrentQuality,
  setCurrentTranslation,
} from "../core/store";
import type { Anime, Episode, Quality, SkipMoment, Translation } from "../core/types";
import type { WebSocketConnection } from "../core/websocket";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { FakeHls } from "../test/fakeHls";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { Player } from "./Player";
import { HIDE_TICK_MS } from "./useHideTimer";
import type { PlayerTimeProps } from "./PlayerTime";

vi.mock("./hlsLibrary", async () => ({ hlsLibrary: (await import("../test/fakeHls")).FakeHls }));
// The page draws the time text on each of its renders: counting those counts
// how often the controls render.
const drawn = vi.hoisted(() => ({ controls: 0 }));
vi.mock("./PlayerTime", async (importOriginal) => {
  const real = await importOriginal<typeof import("./PlayerTime")>();
  return {
    ...real,
    PlayerTime(props: PlayerTimeProps) {
      drawn.controls += 1;
      return real.PlayerTime(props);
    },
  };
});

const API = "https://127.0.0.1:47801/";
const SOURCES = "https://127.0.0.1:47802/";
const HLS = "https://cdn.test/ep/index.m3u8";
const MP4 = "https://cdn.test/ep/clip.mp4";

const t = (title: string): Translation => ({ title, note: "voice" });
const ANIME = { id: 7, titles: { russian: "Кусь" }, uhd: false } as Anime;
const episodeOf = (number: number, titles = ["Crunchyroll", "AniDUB", "Studio Band"]): Episode => ({
  ID: 7000 + number,
  number,
  season: 1,
  picture: "",
  anime_id: 7,
  translations: titles.map((title) => ({ translation: t(title) })),
});
const EPISODES = [episodeOf(1), episodeOf(2), episodeOf(3, ["Crunchyroll", "AniDUB"])];
const ownUrl = (episode: number, title: string) =>
  `${SOURCES}kodik/additional/7/${episode}?translation=${encodeURIComponent(title)}&alt=`;
const uploads = (title: string) => [
  { quality: 360, src: MP4, uploader: "kitsune", translation: title },
  { quality: 1080, src: HLS, uploader: "kitsune", translation: title },
];
const moment = (id: number, title: string, moderated: boolean): SkipMoment => ({
  id,
  from: 1,
  to: 3,
  momentType: "Опенинг",
  translation: title,
  moderated,
});

/** The video element as the page sees it, with a position and a paused flag the test controls. */
const media = { time: 0, duration: Number.NaN, paused: true };

function stubMedia() {
  media.time = 0;
  media.duration = Number.NaN;
  media.paused = true;
  const proto = HTMLMediaElement.prototype;
  vi.spyOn(proto, "currentTime", "get").mockImplementation(() => media.time);
  vi.spyOn(proto, "currentTime", "set").mockImplementation((value: number) => {
    media.time = value;
  });
  vi.spyOn(proto, "duration", "get").mockImplementation(() => media.duration);
  vi.spyOn(proto, "paused", "get").mockImplementation(() => media.paused);
  vi.spyOn(proto, "play").mockImplementation(async () => {
    media.paused = false;
  });
  vi.spyOn(proto, "pause").mockImplementation(() => {
    media.paused = true;
  });
  vi.spyOn(proto, "load").mockImplementation(() => {});
}

/** The new source's first data has arrived. */
function loaded() {
  fireEvent(document.querySelector("video")!, new Event("loadeddata"));
}

/** The video reports a position, as its time updates do while it plays. */
function playTo(time: number, duration = 1440) {
  loaded();
  media.time = time;
  media.duration = duration;
  fireEvent(document.querySelector("video")!, new Event("timeupdate"));
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

interface OpenOptions {
  watchSave?: { animeId: number; episode: number; time: number };
  episodes?: Episode[] | "stored";
  sources?: (call: { url: string }) => FakeAnswer | Promise<FakeAnswer>;
  /** Routes the Kodik fallback too (its random key drawn as 0) and the failure reports. */
  kodik?: FakeAnswer;
  skips?: SkipMoment[];
  wsRef?: EventsRef;
}

let http: FakeHttp;
let bridge: FakeBridge;

function routeSources(respond: OpenOptions["sources"]) {
  for (const number of [1, 2, 3]) {
    for (const title of ["Crunchyroll", "AniDUB", "Studio Band"]) {
      http.on("GET", ownUrl(number, title), respond ?? { status: 200, body: uploads(title) });
    }
  }
}

async function openPlayer(options: OpenOptions = {}) {
  const { episodes = EPISODES } = options;
  if (episodes !== "stored") http.on("GET", `${API}episodes/anime/7`, { status: 200, body: episodes });
  routeSources(options.sources);
  if (options.kodik) {
    vi.spyOn(Math, "random").mockReturnValue(0);
    for (const number of [1, 2, 3]) {
      for (const title of ["Crunchyroll", "AniDUB", "Studio Band"]) {
        const query = `translation=${encodeURIComponent(title)}&source=kodik&ip=1.1.1.1&rnd=0`;
        http.on("GET", `${SOURCES}videos/sources/7/${number}?${query}`, options.kodik);
      }
    }
    http.on("POST", `${SOURCES}reports/catch/`, { status: 200, body: {} });
  }
  for (const number of [1, 2, 3]) {
    http.on("GET", `${API}skips/find/7/${number}`, { status: 200, body: options.skips ?? [] });
  }
  http.on("POST", `${API}episodes/saves/save`, { status: 200, body: {} });
  const view = renderWithProviders(<Player wsRef={options.wsRef} />, {
    preloadedState: {
      currentPage: "player",
      currentAnime: ANIME,
      currentEpisodes: episodes === "stored" ? EPISODES : undefined,
      pageProps: options.watchSave ? { watch_save: options.watchSave } : {},
    },
  });
  await flush();
  return view;
}

const lookups = () => http.calls.filter((call) => call.url.startsWith(`${SOURCES}kodik/`)).map((call) => call.url);
const saves = () => http.calls.filter((call) => call.url.endsWith("episodes/saves/save")).map((call) => call.body);
const engine = () => FakeHls.instances[0];

beforeEach(() => {
  vi.useFakeTimers();
  FakeHls.instances = [];
  FakeHls.supported = true;
  stubMedia();
  http = installFakeHttp();
  bridge = installFakeBridge();
  bridge.serveFiles();
  bridge.handle("update_rich_presence", () => null);
  for (const method of ["log", "error", "warn"] as const) vi.spyOn(console, method).mockImplementation(() => {});
});

describe("opening", () => {
  it("chooses the saved episode and the stored translation, starts the highest quality and seeks to the saved time", async () => {
    localStorage.setItem("translation_7", "Studio Band");
    localStorage.setItem("fav_trans", "Crunchyroll");
    const { store } = await openPlayer({
      watchSave: { animeId: 7, episode: 2, time: 3725 },
      skips: [moment(1, "Studio Band", true), moment(2, "Studio Band", false), moment(3, "AniDUB", true)],
    });

    expect(selectCurrentEpisode(store.getState())).toEqual(EPISODES[1]);
    expect(selectCurrentTranslation(store.getState())).toEqual(t("Studio Band"));
    expect(lookups()).toEqual([ownUrl(2, "Studio Band")]);
    expect(selectCurrentQualities(store.getState())?.map((q) => q.quality)).toEqual([1080, 360]);
    expect(engine().log).toEqual([`loadSource ${HLS}`, "attachMedia"]);
    // The saved position waits for the stream's first data.
    expect(media.time).toBe(0);
    loaded();
    expect(media.time).toBe(3725);
    expect(selectSkips(store.getState())?.map((m) => m.id)).toEqual([1]);
    const presence = bridge.calls.find((call) => call.cmd === "update_rich_presence");
    expect(presence?.args).toMatchObject({ details: "Смотрит Кусь", stateText: "2 серия (Studio Band)" });

    // A change of translation in the same episode seeks to the saved time again.
    playTo(50);
    act(() => {
      store.dispatch(setCurrentTranslation(t("AniDUB")));
    });
    expect(media.time).toBe(0);
    await flush();
    expect(lookups().at(-1)).toBe(ownUrl(2, "AniDUB"));
    loaded();
    expect(media.time).toBe(3725);
  });

  it("reuses the stored list, and sorts preferred translations first when nothing is stored", async () => {
    localStorage.setItem("translation_7", "Ghost dub");
    localStorage.setItem("fav_trans", "Studio Band");
    const { store } = await openPlayer({ episodes: "stored", watchSave: { animeId: 7, episode: 3, time: 0 } });

    expect(http.calls.some((call) => call.url.includes("episodes/anime"))).toBe(false);
    expect(selectCurrentEpisode(store.getState())?.number).toBe(3);
    // "Crunchyroll" comes first in the episode, "AniDUB" first after sorting.
    expect(selectCurrentTranslation(store.getState())).toEqual(t("AniDUB"));
  });

  it("takes the first episode without a saved position or with one of another title, and does not seek", async () => {
    const { store } = await openPlayer({ watchSave: { animeId: 8, episode: 3, time: 100 } });
    expect(selectCurrentEpisode(store.getState())?.number).toBe(1);
    expect(media.time).toBe(0);
  });

  it("says that nothing was found when the saved episode is missing from the list", async () => {
    const { store } = await openPlayer({ watchSave: { animeId: 7, episode: 9, time: 10 } });
    expect(selectPlayerMessage(store.getState())).toBe("Видеоматериал не найден. Попробуйте сменить серию или озвучку.");
    expect(lookups()).toEqual([]);
    expect(FakeHls.instances).toEqual([]);
  });

  it("drops the answer of a resolution that is no longer current", async () => {
    let answerFirst: (answer: FakeAnswer) => void = () => {};
    const { store } = await openPlayer({
      sources: (call) =>
        call.url === ownUrl(1, "AniDUB")
          ? new Promise((resolve) => (answerFirst = resolve))
          : { status: 200, body: [{ quality: 720, src: MP4, uploader: "x", translation: "Studio Band" }] },
    });
    expect(lookups()).toEqual([ownUrl(1, "AniDUB")]);

    act(() => {
      store.dispatch(setCurrentTranslation(t("Studio Band")));
    });
    await flush();
    answerFirst({ status: 200, body: uploads("AniDUB") });
    await flush();

    expect(selectCurrentQualities(store.getState())?.map((q) => q.quality)).toEqual([720]);
    expect(FakeHls.instances).toEqual([]);
    expect(document.querySelector("video")?.getAttribute("src")).toBe(MP4);
  });

  it("empties the skip moments before each request, so a failed request leaves none of the last episode", async () => {
    const { store } = await openPlayer({ skips: [moment(1, "AniDUB", true)] });
    expect(selectSkips(store.getState())).toHaveLength(1);

    http.on("GET", `${API}skips/find/7/2`, { status: 500, body: {} });
    act(() => {
      store.dispatch(setCurrentEpisode(EPISODES[1]));
    });
    await flush();
    expect(selectSkips(store.getState())).toEqual([]);
  });
});

function fakeSocket() {
  const sent: string[] = [];
  const connection = { id: 1, send: vi.fn(async (text: string) => void sent.push(text)) };
  const wsRef = { current: connection as unknown as WebSocketConnection };
  return { sent, wsRef };
}

describe("while playing", () => {

  it("reports the position every 14,100 ms and starts afresh after a change", async () => {
    const { sent, wsRef } = fakeSocket();
    const { store } = await openPlayer({ wsRef });

    // Nothing is sent while the position is 0.
    await advance(14_100);
    expect(saves()).toEqual([]);

    playTo(120.5);
    media.paused = true;
    await advance(14_099);
    expect(saves()).toEqual([]);
    await advance(1);
    expect(saves()).toEqual([{ anime_id: 7, number: 1, translation: "AniDUB", time: 121, duration: 1440 }]);
    expect(sent).toEqual([
      JSON.stringify({
        key: "send_watch_data",
        value: { anime_id: 7, episode: 1, translation: "AniDUB", time: 121, agent: "Desktop App", anime_title: "Кусь" },
      }),
    ]);
    // Paused, the same position goes again.
    await advance(14_100);
    expect(saves()).toHaveLength(2);

    await advance(7_000);
    act(() => {
      store.dispatch(setCurrentEpisode(EPISODES[1]));
    });
    await flush();
    playTo(30);
    // The old schedule would fire 7,100 ms from here; the new one at 14,100 ms.
    await advance(14_099);
    expect(saves()).toHaveLength(2);
    await advance(1);
    expect(saves().at(-1)).toEqual({ anime_id: 7, number: 2, translation: "AniDUB", time: 30, duration: 1440 });
  });

  it("fades the controls out over 2,250 + 250 ms of playback and hides the pointer", async () => {
    await openPlayer();
    const layer = () => Number((document.querySelector(".video_container_space") as HTMLElement).style.opacity);
    const container = screen.getByTestId("player");
    playTo(1);

    await advance(2_250);
    expect(layer()).toBe(1);
    expect(container.style.cursor).toBe("");
    await advance(10);
    expect(layer()).toBeCloseTo(0.96, 10);
    await advance(240);
    expect(layer()).toBe(0);
    expect(container.style.cursor).toBe("none");

    fireEvent.mouseMove(container);
    expect(layer()).toBe(10);
    expect(container.style.cursor).toBe("");

    // While paused the level stays up.
    media.paused = true;
    playTo(2);
    await advance(5_000);
    expect(layer()).toBe(10);
  });

  it("fades the controls by the time that passed when the timer fires late", async () => {
    // A busy page: every 10 ms tick comes 13 ms after the last one.
    const fakeNow = performance.now.bind(performance);
    vi.spyOn(performance, "now").mockImplementation(() => fakeNow() * 1.3);
    await openPlayer();
    const layer = () => Number((document.querySelector(".video_container_space") as HTMLElement).style.opacity);
    playTo(1);
    await flush();

    // 1,730 ms of ticks are 2,249 ms of the page's time: still fully shown.
    await advance(1_730);
    expect(layer()).toBeGreaterThanOrEqual(1);
    // 2,500 ms of the page's time: gone, not 3,250 ms as by counting ticks.
    await advance(200);
    expect(layer()).toBe(0);
  });

  it("renders on the hide timer only when the controls' picture changes", async () => {
    await openPlayer();
    const layer = () => Number((document.querySelector(".video_container_space") as HTMLElement).style.opacity);
    // One act per tick, so that every tick that sets state commits on its own.
    const ticks = async (count: number) => {
      for (let i = 0; i < count; i++) await advance(HIDE_TICK_MS);
    };
    playTo(1);
    await flush();
    const before = drawn.controls;

    // Levels 10 down to 1.04 all draw fully opaque: 224 ticks, no render.
    await ticks(224);
    expect(drawn.controls - before).toBe(0);
    // The fade draws 1, 0.96, ... 0: one render for each.
    await ticks(26);
    expect(layer()).toBe(0);
    expect(drawn.controls - before).toBe(26);
    // Hidden while playing: the ticks change nothing.
    await ticks(100);
    expect(drawn.controls - before).toBe(26);
  });

  it("keeps the position across a change of quality", async () => {
    const { store } = await openPlayer();
    playTo(50);
    const mp4 = selectCurrentQualities(store.getState())?.find((q) => q.src === MP4) as Quality;

    act(() => {
      store.dispatch(setCurrentQuality(mp4));
    });

    expect(engine().log.slice(-2)).toEqual(["stopLoad", "detachMedia"]);
    expect(document.querySelector("video")?.getAttribute("src")).toBe(MP4);
    // The file starts from its beginning; the position comes back with its first data.
    media.time = 0;
    loaded();
    expect(media.time).toBe(50);
  });

  it("keeps where it is in the page's address while open, and drops it when it closes", async () => {
    const where = () => readRecoveredRecord(location.hash.replace("#watching:", "#recovered:"));
    const { store, unmount } = await openPlayer({ watchSave: { animeId: 7, episode: 2, time: 3725 } });
    // Until a report, where the episode started: the saved position.
    expect(where()).toEqual({
      kind: "player",
      where: { animeId: 7, episode: 2, translation: "AniDUB", time: 3725, restored: false },
    });
    playTo(3800.4);
    await advance(14_100);
    expect(where()).toMatchObject({ where: { episode: 2, time: 3800 } });
    // Another translation starts the saved episode at the saved position again.
    act(() => {
      store.dispatch(setCurrentTranslation(t("Studio Band")));
    });
    await flush();
    expect(where()).toMatchObject({ where: { episode: 2, translation: "Studio Band", time: 3725 } });
    // Another episode starts at 0.
    act(() => {
      store.dispatch(setCurrentEpisode(EPISODES[0]));
    });
    await flush();
    expect(where()).toMatchObject({ where: { episode: 1, time: 0 } });
    unmount();
    expect(location.hash).toBe("");
  });

  it("marks the record of a player opened by a recovery, in the translation it was in", async () => {
    http.on("GET", `${API}episodes/anime/7`, { status: 200, body: EPISODES });
    routeSources(undefined);
    http.on("GET", `${API}skips/find/7/3`, { status: 200, body: [] });
    renderWithProviders(<Player />, {
      preloadedState: {
        currentPage: "player",
        currentAnime: ANIME,
        pageProps: { id: 7, watch_save: { animeId: 7, episode: 3, time: 14, translation: "Crunchyroll" }, recovered: true },
      },
    });
    await flush();
    expect(lookups()).toEqual([ownUrl(3, "Crunchyroll")]);
    expect(readRecoveredRecord(location.hash.replace("#watching:", "#recovered:"))).toEqual({
      kind: "player",
      where: { animeId: 7, episode: 3, translation: "Crunchyroll", time: 14, restored: true },
    });
  });

  it("stops everything when the page closes", async () => {
    const { wsRef } = fakeSocket();
    const view = await openPlayer({ wsRef });
    playTo(40);
    view.unmount();
    expect(engine().log.at(-1)).toBe("destroy");

    fireEvent.keyUp(window, { key: "m" });
    await advance(30_000);
    expect(saves()).toEqual([]);
    expect(localStorage.getItem("volume")).toBe("75");
  });
});

const NOT_FOUND = "Видеоматериал не найден. Попробуйте сменить серию или озвучку.";
const spinner = () => document.querySelector(".video_container_loader_space .loader");
const alertText = () => screen.getByRole("status").textContent;
const RESUME = { animeId: 7, episode: 2, time: 3725 };

describe("before anything plays", () => {
  it.each<[string, OpenOptions]>([
    ["every lookup answers nothing", { sources: () => ({ status: 200, body: [] }), kodik: { status: 200, body: [] } }],
    ["every lookup fails", { sources: () => ({ status: 500, body: {} }), kodik: { status: 500, body: {} } }],
    // The source starts, but its playlist has not answered: no data yet.
    ["the stream has no data yet", {}],
  ])("no position is saved or sent while %s", async (_name, options) => {
    const { sent, wsRef } = fakeSocket();
    await openPlayer({ watchSave: RESUME, ...options, wsRef });
    await advance(3 * 14_100);
    expect(saves()).toEqual([]);
    expect(sent).toEqual([]);
  });

  it("saves the resumed position once the stream has data", async () => {
    await openPlayer({ watchSave: RESUME });
    await advance(14_100);
    expect(saves()).toEqual([]);
    loaded();
    expect(media.time).toBe(3725);
    media.duration = 4000;
    fireEvent(document.querySelector("video")!, new Event("timeupdate"));
    await advance(14_100);
    expect(saves()).toEqual([{ anime_id: 7, number: 2, translation: "AniDUB", time: 3725, duration: 4000 }]);
  });
});

describe("when nothing can play", () => {
  const stalledTwice = async () => {
    vi.spyOn(HTMLMediaElement.prototype, "readyState", "get").mockReturnValue(1);
    const video = document.querySelector("video")!;
    for (let round = 0; round < 2; round++) {
      media.time = 0.1;
      fireEvent(video, new Event("seeking"));
      await advance(10_000);
    }
    expect(engine().log.filter((entry) => entry.startsWith("loadSource"))).toHaveLength(2);
  };
  const fatalNetworkError = async () => {
    loaded();
    act(() => {
      engine().emit(FakeHls.Events.ERROR, { fatal: true, type: FakeHls.ErrorTypes.NETWORK_ERROR, details: "fragLoadError" });
      // The video plays out what the engine had buffered.
      fireEvent(document.querySelector("video")!, new Event("playing"));
      fireEvent(document.querySelector("video")!, new Event("waiting"));
    });
  };
  it.each<[string, OpenOptions, () => Promise<void>, string]>([
    ["no source", { sources: () => ({ status: 200, body: [] }), kodik: { status: 200, body: [] } }, async () => {}, NOT_FOUND],
    [
      "a source for signed-in accounts only",
      { sources: () => ({ status: 200, body: [{ quality: 720, src: "only_auth", uploader: "x" }] }) },
      async () => {},
      "Видеоматериал доступен только для зарегистрированных пользователей.",
    ],
    ["the saved episode missing", { watchSave: { animeId: 7, episode: 9, time: 10 } }, async () => {}, NOT_FOUND],
    ["a fatal network error", {}, fatalNetworkError, "Произошла ошибка сети."],
    // The start's seek never completes, not even after the source is loaded afresh.
    ["a seek that stalls again after a reload", {}, stalledTwice, "Произошла ошибка загрузки."],
  ])("%s: the message stays without a spinner until another episode is chosen", async (_name, options, happen, message) => {
    const { store } = await openPlayer(options);
    await happen();
    await advance(0);
    expect(alertText()).toBe(message);
    expect(spinner()).toBeNull();
    expect(screen.queryByText("загрузка...")).toBeNull();
    // The message timer empties the store's message; the page keeps saying why.
    await advance(30_000);
    expect(alertText()).toBe(message);
    expect(spinner()).toBeNull();

    routeSources(undefined);
    act(() => {
      store.dispatch(setCurrentEpisode(EPISODES[2]));
    });
    await flush();
    expect(spinner()).not.toBeNull();
    expect(lookups().at(-1)).toBe(ownUrl(3, "AniDUB"));
    expect(engine().log.slice(-2)).toEqual([`loadSource ${HLS}`, "attachMedia"]);
  });

  it("another quality after a fatal network error takes the message away", async () => {
    const { store } = await openPlayer();
    await fatalNetworkError();
    await advance(11_000);
    expect(alertText()).toBe("Произошла ошибка сети.");
    const mp4 = selectCurrentQualities(store.getState())?.find((q) => q.src === MP4) as Quality;
    act(() => {
      store.dispatch(setCurrentQuality(mp4));
    });
    expect(alertText()).toBe("");
    expect(spinner()).not.toBeNull();
  });
});

describe("when the video will not start by itself", () => {
  it("ends the loading at a refusal and starts with one click on play", async () => {
    const refused = Object.assign(new Error("refused"), { name: "NotAllowedError" });
    vi.mocked(HTMLMediaElement.prototype.play).mockRejectedValueOnce(refused);
    await openPlayer();
    media.duration = 1440;
    fireEvent(document.querySelector("video")!, new Event("durationchange"));
    // Play is asked for, and refused, at the first data.
    expect(HTMLMediaElement.prototype.play).not.toHaveBeenCalled();
    loaded();
    await flush();
    expect(spinner()).toBeNull();
    expect(screen.queryByText("загрузка...")).toBeNull();
    expect(document.querySelector(".time_time")?.textContent).toBe("00:00/24:00");
    expect(alertText()).toBe("");

    fireEvent.click(screen.getByRole("button", { name: "play_pause" }));
    await flush();
    expect(media.paused).toBe(false);
    act(() => {
      fireEvent(document.querySelector("video")!, new Event("playing"));
      playTo(0.5, 1440);
    });
    await flush();
    expect(screen.getByRole("button", { name: "play_pause" }).textContent).toBe("pause");
  });
});

describe("a start that waits for its first data", () => {
  it("takes a click on the picture as the choice whether it plays once the data has come", async () => {
    await openPlayer();
    const play = vi.mocked(HTMLMediaElement.prototype.play);
    // Paused by the click: the data come, and it stays paused.
    fireEvent.click(screen.getByTestId("play-area"));
    loaded();
    await flush();
    expect(play).not.toHaveBeenCalled();
    expect(media.paused).toBe(true);
    // Once the start has gone on, a click plays as ever.
    fireEvent.click(screen.getByTestId("play-area"));
    await flush();
    expect(play).toHaveBeenCalledTimes(1);
    expect(media.paused).toBe(false);
  });
});

describe("the skip prompt on the page", () => {
  const longOpening = (title: string): SkipMoment => ({ ...moment(50, title, true), from: 1, to: 25 });
  const promptShown = () => document.querySelector(".skips_module") !== null;

  it("hides while the settings box or a side panel is open, and comes back when they close", async () => {
    await openPlayer({ skips: [longOpening("AniDUB")] });
    http.on("GET", `${API}kodik/velmora/list/7`, { status: 200, body: [] });
    playTo(5);
    expect(promptShown()).toBe(true);
    for (const button of ["settings", "Сезоны и серии", "Озвучки"]) {
      const open = () =>
        fireEvent.click(button === "settings" ? screen.getByRole("button", { name: "settings" }) : screen.getByText(button));
      open();
      expect(document.querySelector(".settings.video_obj")).not.toBeNull();
      expect(promptShown()).toBe(false);
      open();
      expect(promptShown()).toBe(true);
    }
  });

  it("goes as soon as another episode is chosen, while its sources still resolve", async () => {
    localStorage.setItem("skip_module_last_actions", "skip,skip");
    const { store } = await openPlayer({
      skips: [longOpening("AniDUB")],
      sources: (call) =>
        call.url === ownUrl(2, "AniDUB") ? new Promise(() => {}) : { status: 200, body: uploads("AniDUB") },
    });
    playTo(5);
    expect(promptShown()).toBe(true);
    act(() => {
      store.dispatch(setCurrentEpisode(EPISODES[1]));
    });
    await flush();
    expect(promptShown()).toBe(false);
    await advance(10_000);
    expect(media.time).toBe(0);
    expect(localStorage.getItem("skip_module_last_actions")).toBe("skip,skip");
  });
});

describe("controls", () => {
  it.each([
    ["98 and arrow up", "98", "ArrowUp", "100"],
    ["3 and arrow down", "3", "ArrowDown", "0"],
    ["40 and m", "40", "m", "0"],
    ["40 and M", "40", "M", "0"],
    ["37.5 and arrow up", "37.5", "ArrowUp", "42.5"],
  ])("volume %s", async (_name, stored, key, expected) => {
    localStorage.setItem("volume", stored);
    await openPlayer();
    fireEvent.keyUp(window, { key });
    expect(localStorage.getItem("volume")).toBe(expected);
    expect((document.querySelector("video") as HTMLVideoElement).volume).toBe(Number(expected) / 100);
  });

  it("mutes to 0 and unmutes to 75, not to the earlier level", async () => {
    localStorage.setItem("volume", "40");
    await openPlayer();
    const mute = screen.getByRole("button", { name: "mute" });
    expect(mute).toHaveTextContent("volume_up");
    fireEvent.click(mute);
    expect(mute).toHaveTextContent("no_sound");
    fireEvent.click(mute);
    expect(localStorage.getItem("volume")).toBe("75");
  });

  it.each([
    ["ArrowLeft", 7, 0],
    ["ArrowLeft", 60, 50],
    ["ArrowRight", 1435, 1440],
    ["ArrowRight", 60, 70],
  ])("%s at %s s seeks to %s s", async (key, from, to) => {
    await openPlayer();
    playTo(from);
    fireEvent.keyUp(window, { key });
    expect(media.time).toBe(to);
  });

  it.each([
    ["arrow right", () => fireEvent.keyUp(window, { key: "ArrowRight" })],
    ["arrow left", () => fireEvent.keyUp(window, { key: "ArrowLeft" })],
    [
      "a timeline click",
      () => {
        const timeline = screen.getByTestId("timeline");
        vi.spyOn(timeline, "getBoundingClientRect").mockReturnValue({ left: 100, width: 400 } as DOMRect);
        fireEvent.mouseEnter(timeline);
        fireEvent.mouseMove(timeline, { clientX: 300 });
        fireEvent.click(timeline);
      },
    ],
  ])("ignores %s before the video knows its length: the start resumes, and the save sends that position", async (_name, input) => {
    await openPlayer({ watchSave: { animeId: 7, episode: 2, time: 11 } });
    // The playlist is still on its way: no data, no duration.
    input();
    loaded();
    expect(media.time).toBe(11);
    playTo(12);
    await advance(14_100);
    expect(saves().at(-1)).toMatchObject({ number: 2, time: 12 });

    // Once the length is known the same input seeks.
    input();
    expect(media.time).not.toBe(12);
  });

  it("shows the controls on a handled key only", async () => {
    await openPlayer();
    playTo(1);
    const layer = () => Number((document.querySelector(".video_container_space") as HTMLElement).style.opacity);
    await advance(3_000);
    fireEvent.keyUp(window, { key: "k" });
    expect(layer()).toBe(0);
    fireEvent.keyUp(window, { key: "Escape" });
    expect(layer()).toBe(10);
    expect(bridge.calls.some((call) => call.cmd.startsWith("plugin:window"))).toBe(false);
  });

  it("enters full screen on f and on the Cyrillic А, leaves it on escape", async () => {
    bridge.handle("plugin:window|unmaximize", () => null);
    bridge.handle("plugin:window|set_fullscreen", () => null);
    const { store } = await openPlayer();
    fireEvent.keyUp(window, { key: "f" });
    await flush();
    expect(store.getState().common.common.fullscreen).toBe(true);
    fireEvent.keyUp(window, { key: "Escape" });
    await flush();
    expect(store.getState().common.common.fullscreen).toBe(false);
    fireEvent.keyUp(window, { key: "А" });
    await flush();
    expect(bridge.calls.filter((call) => call.cmd.startsWith("plugin:window")).map((call) => [call.cmd, call.args])).toEqual([
      ["plugin:window|unmaximize", {}],
      ["plugin:window|set_fullscreen", { value: true }],
      ["plugin:window|set_fullscreen", { value: false }],
      ["plugin:window|unmaximize", {}],
      ["plugin:window|set_fullscreen", { value: true }],
    ]);
  });

  it("seeks to the clicked share of the timeline", async () => {
    await openPlayer();
    playTo(10);
    const timeline = screen.getByTestId("timeline");
    vi.spyOn(timeline, "getBoundingClientRect").mockReturnValue({ left: 100, width: 400 } as DOMRect);
    fireEvent.mouseEnter(timeline);
    fireEvent.mouseMove(timeline, { clientX: 200 });
    expect(timeline.querySelector(".cursor_time")).toHaveTextContent("06:00");
    fireEvent.click(timeline);
    expect(media.time).toBe(360);
  });

  it.each([
    [2160, "4K"],
    [1080, "HD"],
    ["720", "HD"],
    [480, ""],
  ])("the settings badge reads %j for %s", async (quality, badge) => {
    const { store } = await openPlayer();
    act(() => {
      store.dispatch(setCurrentQuality({ quality, src: HLS, srcName: "velmora", tags: [] }));
    });
    const button = screen.getByRole("button", { name: "settings" });
    expect(button.querySelector(".settings_button_quality_text")?.textContent ?? "").toBe(badge);
  });

  it("offers the next episode with the translation, and says when this one is the last", async () => {
    const { store } = await openPlayer();
    fireEvent.click(screen.getByText("2 серия"));
    expect(selectCurrentEpisode(store.getState())?.number).toBe(2);
    await flush();

    act(() => {
      store.dispatch(setCurrentTranslation(t("Studio Band")));
    });
    // Episode 3 lacks "Studio Band".
    expect(screen.getByText("Эта серия - последняя")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Эта серия - последняя"));
    expect(selectCurrentEpisode(store.getState())?.number).toBe(2);
  });
});
