// Malformed service answers in the player: entries that are no records are
// skipped, fields of the wrong type read as absent, and the player, its
// panels and its badges still draw.
import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { selectCurrentEpisode, selectCurrentQualities, selectCurrentTranslation, selectSkips } from "../core/store";
import { installFakeBridge } from "../test/fakeBridge";
import { FakeHls } from "../test/fakeHls";
import { installFakeHttp, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { Player } from "./Player";

vi.mock("./hlsLibrary", async () => ({ hlsLibrary: (await import("../test/fakeHls")).FakeHls }));

const API = "https://127.0.0.1:47801/";
const SOURCES = "https://127.0.0.1:47802/";
const HLS = "https://cdn.test/ep/index.m3u8";
const ANIME = { id: 7, titles: { russian: "Кусь" }, uhd: false };
const translation = (title: string) => ({ translation: { title, note: "voice" } });
const episodeOf = (number: number, translations: unknown[]) => ({ ID: 7000 + number, number, season: 1, picture: "", anime_id: 7, translations });
const ownUrl = (episode: number, title: string) =>
  `${SOURCES}kodik/additional/7/${episode}?translation=${encodeURIComponent(title)}&alt=`;

let http: FakeHttp;
beforeEach(() => {
  vi.useFakeTimers();
  FakeHls.instances = [];
  FakeHls.supported = true;
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(async () => {});
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  http = installFakeHttp();
  const bridge = installFakeBridge();
  bridge.serveFiles();
  bridge.handle("update_rich_presence", () => null);
  for (const method of ["log", "error", "warn"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  return () => vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

interface Answers {
  episodes: unknown;
  own?: unknown;
  kodik?: unknown;
  skips?: unknown;
  badges?: unknown;
}

async function openPlayer({ episodes, own = [], kodik = [], skips = [], badges = [] }: Answers) {
  http.on("GET", `${API}episodes/anime/7`, { status: 200, body: episodes });
  for (const title of ["AniDUB", "Studio Band"]) http.on("GET", ownUrl(1, title), { status: 200, body: own });
  http.on("GET", `${API}skips/find/7/1`, { status: 200, body: skips });
  http.on("GET", `${API}kodik/velmora/list/7`, { status: 200, body: badges });
  http.on("POST", `${SOURCES}reports/catch/`, { status: 200, body: {} });
  // The Kodik fallback carries a random part in its query.
  vi.spyOn(Math, "random").mockReturnValue(0);
  for (const title of ["AniDUB", "Studio Band"]) {
    const query = `translation=${encodeURIComponent(title)}&source=kodik&ip=1.1.1.1&rnd=0`;
    http.on("GET", `${SOURCES}videos/sources/7/1?${query}`, { status: 200, body: kodik });
  }
  const view = renderWithProviders(<Player />, { preloadedState: { currentPage: "player", currentAnime: ANIME as never, pageProps: {} } });
  for (let i = 0; i < 5; i++) await flush();
  return view;
}

describe("the player with malformed answers", () => {
  it.each([
    ["null entries in the episode list", [null, episodeOf(1, [translation("AniDUB")]), 3], "AniDUB"],
    ["null entries in the episode's translations", [episodeOf(1, [null, { translation: null }, "x", translation("Studio Band")])], "Studio Band"],
    ["an episode whose translations are no list", [episodeOf(1, { title: "AniDUB" } as never), episodeOf(2, [translation("AniDUB")])], undefined],
  ])("%s: the first episode and its first translation are chosen", async (_case, episodes, chosen) => {
    const { store } = await openPlayer({ episodes });
    expect(selectCurrentEpisode(store.getState())?.number).toBe(1);
    expect(selectCurrentTranslation(store.getState())?.title).toBe(chosen);
    expect(screen.getByTestId("player")).toBeInTheDocument();
  });

  it("skips source entries and skip moments that are no records", async () => {
    const { store } = await openPlayer({
      episodes: [episodeOf(1, [translation("AniDUB")])],
      own: [null, { quality: 1080, src: HLS, uploader: { name: "x" }, translation: "AniDUB" }, 5],
      skips: [null, { id: 1, from: 1, to: 3, momentType: "Опенинг", translation: "AniDUB", moderated: true }, "x"],
    });
    expect(selectCurrentQualities(store.getState())?.map((q) => [q.quality, q.src, q.tags])).toEqual([
      [1080, HLS, ["Загрузил: ", "Высокое", "AniDUB"]],
    ]);
    expect(selectSkips(store.getState())?.map((moment) => moment.id)).toEqual([1]);
  });

  it("draws Озвучки with the badges of a badge answer that holds null", async () => {
    await openPlayer({
      episodes: [episodeOf(1, [translation("AniDUB"), translation("Studio Band")])],
      badges: [null, { translation: "AniDUB", episode: 1, anime_id: 7, quality: 2160 }, { translation: 5, episode: 1, anime_id: 7, quality: 1080 }],
    });
    fireEvent.click(screen.getByText("Озвучки"));
    for (let i = 0; i < 5; i++) await flush();
    const rows = [...document.querySelectorAll(".episode_button")].map((row) => row.textContent);
    expect(rows).toEqual(["AniDUB4KОзвучкаВыбрано", "Studio BandОзвучка"]);
  });
});
