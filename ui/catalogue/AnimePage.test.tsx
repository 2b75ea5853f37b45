import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, onTestFinished, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { API_BASE, CORS_PROXY_BASE, SHORT_WEBSITE_BASE } from "../core/settings";
import {
  selectCurrentAnime,
  selectCurrentPageLoading,
  selectPageProps,
  setInternetInfo,
  setPageProps,
} from "../core/store";
import type { Anime, Episode, InternetInfo } from "../core/types";
import { AnimePage } from "./AnimePage";

const averageColor = vi.hoisted(() => ({ hex: "#ff8040" }));
vi.mock("fast-average-color", () => ({
  FastAverageColor: class {
    getColor() {
      return { hex: averageColor.hex };
    }
  },
}));

const anime = (id: number, fields: Partial<Anime> = {}): Anime => ({
  id,
  titles: { russian: `Тайтл ${id}` },
  poster: `https://media.test/posters/${id}.png`,
  description: "Про [[героя]] [b]и[/b] друзей",
  uhd: true,
  score: 8,
  rating: "r",
  genres: [{ name: "Экшен" }, { name: "Драма" }, { name: "Фэнтези" }],
  season: "fall_2023",
  banned: false,
  ...fields,
});

const episodesOf = (animeId: number, numbers: number[]): Episode[] =>
  numbers.map((number) => ({
    ID: animeId * 1000 + number,
    number,
    season: 1,
    picture: "",
    anime_id: animeId,
    translations: [{ translation: { title: "A", note: "voice" } }, { translation: { title: "B", note: "subtitles" } }],
  }));

let bridge: FakeBridge;
let files: Map<string, string>;
let http: FakeHttp;
beforeEach(() => {
  bridge = installFakeBridge();
  files = bridge.serveFiles();
  http = installFakeHttp();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const settle = async () => {
  for (let i = 0; i < 10; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
};

/** Answers the three requests of a title; pass a function to hold or vary one. */
function serve(
  id: number,
  {
    title = { status: 200, body: [anime(id)] },
    episodes = { status: 200, body: episodesOf(id, [1, 2]) },
    saves = { status: 200, body: [] },
  }: { title?: Answer; episodes?: Answer; saves?: Answer } = {},
) {
  http.on("GET", `${API_BASE}anime/ids?ids=${id}`, title);
  http.on("GET", `${API_BASE}episodes/anime/${id}`, episodes);
  http.on("GET", `${API_BASE}episodes/saves/anime/${id}?size=1`, saves);
}
type Answer = FakeAnswer | (() => FakeAnswer | Promise<FakeAnswer>);

function held(): { answer: Answer; release: (a: FakeAnswer) => void } {
  let release!: (a: FakeAnswer) => void;
  const promise = new Promise<FakeAnswer>((r) => (release = r));
  return { answer: () => promise, release };
}

const rows = () =>
  [...document.querySelectorAll(".anime-episodes-element")].map((row) => row.textContent);
const shownTitle = () => document.querySelector(".title-content-title")?.textContent;

describe("AnimePage", () => {
  test("shows the spinner, then the cached title, then the fresh one, which goes back to the cache", async () => {
    files.set("animes.json", JSON.stringify([anime(9, { titles: { russian: "Из кэша" } }), anime(4)]));
    const title = held();
    serve(4, { title: title.answer });
    const { store } = renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 } } });
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    expect(shownTitle()).toBeUndefined();
    await settle();
    expect(shownTitle()).toBe("Тайтл 4");
    // The cache was read before the title was asked for.
    expect(bridge.calls[0]).toEqual({ cmd: "read_json", args: { filename: "animes.json" } });

    title.release({ status: 200, body: [anime(4, { titles: { russian: "Свежий" } })] });
    await settle();
    expect(shownTitle()).toBe("Свежий");
    expect(selectCurrentAnime(store.getState())?.titles.russian).toBe("Свежий");
    const cache = JSON.parse(files.get("animes.json")!) as Anime[];
    expect(cache.map((a) => [a.id, a.titles.russian])).toEqual([
      [9, "Из кэша"],
      [4, "Свежий"],
    ]);
    // Both records asked for the episodes.
    expect(http.calls.filter((c) => c.url.endsWith("episodes/anime/4"))).toHaveLength(2);
  });

  test("the title is asked for at once, and a cached record read after the fresh one is not shown", async () => {
    files.set("animes.json", JSON.stringify([anime(4, { titles: { russian: "Из кэша" } })]));
    // A slow cache read, as with a large file while the home page updates it.
    let finishRead: (() => void) | undefined;
    bridge.handle("read_json", (args) => {
      const text = files.get(String(args.filename));
      return new Promise((resolve) => (finishRead = () => resolve(text)));
    });
    onTestFinished(() => finishRead?.());
    serve(4, { title: { status: 200, body: [anime(4, { titles: { russian: "Свежий" } })] } });
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 } } });
    await settle();
    expect(http.calls.map((c) => c.url)).toContain(`${API_BASE}anime/ids?ids=4`);
    expect(shownTitle()).toBe("Свежий");

    finishRead?.();
    await settle();
    expect(shownTitle()).toBe("Свежий");
  });

  test("a title already current sends no title request; the episodes and the save are still asked for", async () => {
    serve(4);
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    expect(http.calls.map((c) => c.url.slice(API_BASE.length)).sort()).toEqual([
      "episodes/anime/4",
      "episodes/saves/anime/4?size=1",
    ]);
    expect(bridge.calls).toEqual([]);
  });

  test("with no id the page sends nothing and keeps the spinner", async () => {
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: {} } });
    await settle();
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    expect(http.calls).toEqual([]);
  });

  test("answers for a title the page no longer shows are dropped", async () => {
    const oldTitle = held();
    const oldEpisodes = held();
    const oldSave = held();
    serve(1, { title: oldTitle.answer });
    serve(2, { episodes: oldEpisodes.answer, saves: oldSave.answer });
    const newEpisodes = held();
    serve(3, { episodes: newEpisodes.answer });
    // Title 2 is shown while a deep link asks for title 1 ...
    const { store } = renderWithProviders(<AnimePage />, {
      preloadedState: { pageProps: { id: 2 }, currentAnime: anime(2) },
    });
    await settle();
    act(() => void store.dispatch(setPageProps({ id: 1 })));
    await settle();
    // ... and then another deep link asks for title 3, which answers first.
    act(() => void store.dispatch(setPageProps({ id: 3 })));
    await settle();
    expect(shownTitle()).toBe("Тайтл 3");

    oldTitle.release({ status: 200, body: [anime(1)] });
    oldEpisodes.release({ status: 200, body: episodesOf(2, [7]) });
    oldSave.release({ status: 200, body: [{ episode: { anime_id: 2, number: 7 }, time: 50 }] });
    await settle();
    expect(shownTitle()).toBe("Тайтл 3");
    expect(rows()).toEqual([]);
    expect(screen.getByRole("button", { name: "Смотреть" })).toBeInTheDocument();

    newEpisodes.release({ status: 200, body: episodesOf(3, [1]) });
    await settle();
    expect(rows()).toEqual(["11 эпизод2 озвучек"]);
  });

  test("an answer for another id than asked is not shown", async () => {
    serve(5, { title: { status: 200, body: [anime(6)] } });
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 5 } } });
    await settle();
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
  });

  test.each([
    {
      case: "a save",
      saves: { status: 200, body: [{ episode: { anime_id: 40, number: 3 }, time: 3725 }] },
      label: "3 эп. (01:02:05)",
      props: { id: 4, watch_save: { animeId: 40, episode: 3, time: 3725 } },
    },
    { case: "no save", saves: { status: 200, body: [] }, label: "Смотреть", props: { id: 4 } },
    { case: "a failed save request", saves: { status: 500 }, label: "Смотреть", props: { id: 4 } },
  ])("the watch button with $case", async ({ saves, label, props }) => {
    serve(4, { saves });
    const { store } = renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(selectPageProps(store.getState())).toEqual(props);
    expect(selectCurrentPageLoading(store.getState())).toBe("player");
  });

  test("episode rows show number and translations and open the player at 0", async () => {
    serve(4, { episodes: { status: 200, body: episodesOf(4, [5, 2]) } });
    const { store } = renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    expect(rows()).toEqual(["15 эпизод2 озвучек", "22 эпизод2 озвучек"]);
    fireEvent.click(screen.getByText("2 эпизод"));
    expect(selectPageProps(store.getState())).toEqual({ id: 4, watch_save: { animeId: 4, episode: 2, time: 0 } });
    expect(selectCurrentPageLoading(store.getState())).toBe("player");
  });

  test("the episode list shows the spinner while loading and keeps its rows on a failure", async () => {
    const episodes = held();
    serve(4, { episodes: episodes.answer });
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    const spinner = document.querySelector(".anime-episodes .loader") as HTMLElement;
    expect(spinner.style.width).toBe("44px");
    episodes.release({ status: 500 });
    await settle();
    expect(document.querySelector(".anime-episodes .loader")).toBeNull();
    expect(rows()).toEqual([]);
  });

  test.each([
    { banned: false, info: undefined, notice: false },
    { banned: true, info: undefined, notice: true },
    { banned: true, info: { ip: "", country: "", city: "" }, notice: true },
    { banned: true, info: { ip: "", country: "ru", city: "" }, notice: true },
    { banned: true, info: { ip: "", country: "DE", city: "" }, notice: false },
  ])("banned $banned with $info shows the notice: $notice", async ({ banned, info, notice }) => {
    serve(4);
    renderWithProviders(<AnimePage />, {
      preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4, { banned }), internetInfo: info as InternetInfo | undefined },
    });
    await settle();
    const text = "Данное аниме недоступно для просмотра в России и странах СНГ";
    expect(screen.queryByText(text) !== null).toBe(notice);
    expect(screen.queryByRole("button", { name: "Открыть на сайте" }) !== null).toBe(!notice);
    // The episodes stay available either way.
    expect(rows()).toHaveLength(2);
  });

  test("the restriction turns into buttons when a country outside the list arrives", async () => {
    serve(4);
    const { store } = renderWithProviders(<AnimePage />, {
      preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4, { banned: true }) },
    });
    await settle();
    expect(document.querySelector(".ban_alert")).not.toBeNull();
    act(() => void store.dispatch(setInternetInfo({ ip: "1.2.3.4", country: "FR", city: "Париж" })));
    await settle();
    expect(document.querySelector(".ban_alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Смотреть" })).toBeInTheDocument();
  });

  test.each([
    { fields: {}, tags: ["4K", "Экшен/Драма", "2023"] },
    { fields: { uhd: false, genres: undefined, season: "ongoing" }, tags: ["HD", "", ""] },
    { fields: { genres: [{ name: "Драма" }] }, tags: ["4K", "Драма", "2023"] },
  ])("tags of $fields", async ({ fields, tags }) => {
    serve(4);
    renderWithProviders(<AnimePage />, {
      preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4, fields as Partial<Anime>) },
    });
    await settle();
    const shown = [...document.querySelectorAll(".title-content-tags > *")].map((t) => t.textContent);
    expect(shown).toEqual(tags);
    expect(document.querySelector(".title-content-desc")?.textContent).toBe("Про героя и друзей");
  });

  test.each([
    { poster: "https://media.test/p/https://x.png", proxied: `${CORS_PROXY_BASE}media.test/p/https://x.png` },
    { poster: "http://media.test/p.png", proxied: `${CORS_PROXY_BASE}http://media.test/p.png` },
  ])("the poster $poster goes through the proxy, anonymous before its address", async ({ poster, proxied }) => {
    serve(4);
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4, { poster }) } });
    await settle();
    const img = document.querySelector("img.immersive-list-anime-poster") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(proxied);
    const names = img.getAttributeNames();
    expect(names.indexOf("crossorigin")).toBeGreaterThanOrEqual(0);
    expect(names.indexOf("crossorigin")).toBeLessThan(names.indexOf("src"));
  });

  test("a poster that fails to load leaves a dark box in both views, not a broken picture", async () => {
    serve(4);
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    for (const css of ["img.immersive-list-anime-poster", "img.immersive-list-anime-poster-full-view"]) {
      const img = document.querySelector(css) as HTMLImageElement;
      fireEvent.error(img);
      expect(img).toHaveClass("picture-blank");
      expect(img.getAttribute("src")).toMatch(/^data:image\/gif/);
    }
  });

  test("the loaded poster tints the header and the background; the full view opens and closes", async () => {
    serve(4);
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    const header = document.querySelector(".immersive-list-anime-page-title-content") as HTMLElement;
    const background = document.querySelector(".immersive-list-bg") as HTMLElement;
    expect(header.getAttribute("style")).toContain("rgb(0, 0, 0), rgb(0, 0, 0)");

    const img = document.querySelector("img.immersive-list-anime-poster") as HTMLImageElement;
    fireEvent.load(img);
    await settle();
    expect(header.getAttribute("style")).toContain("linear-gradient(180deg, rgb(178, 51, 0), rgb(171, 44, 0))");
    expect(background.getAttribute("style")).toContain("linear-gradient(180deg, rgb(178, 51, 0) 36%, rgb(23, 23, 23))");

    const full = document.querySelector(".immersive-list-anime-poster-full-view-cont")!;
    expect(full).toHaveClass("hidden");
    fireEvent.click(img);
    expect(full).not.toHaveClass("hidden");
    fireEvent.click(full);
    expect(full).toHaveClass("hidden");
  });

  test("the site button opens the title on the short site", async () => {
    serve(4);
    bridge.handle("plugin:opener|open_path", () => {
      throw "Not allowed to open path";
    });
    renderWithProviders(<AnimePage />, { preloadedState: { pageProps: { id: 4 }, currentAnime: anime(4) } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Открыть на сайте" }));
    await settle();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:opener|open_path", args: { path: `${SHORT_WEBSITE_BASE}/anime/4` } });
  });
});
