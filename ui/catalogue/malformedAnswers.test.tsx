// Malformed service answers and host files on the catalogue screens: entries
// that are no records are skipped, fields of the wrong type read as absent,
// and the page still draws everything else.
import { act, fireEvent } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { INTERNET_INFO_URL, loadInternetInfo } from "../core/session";
import { API_BASE } from "../core/settings";
import { makeStore } from "../core/store";
import { AnimePage } from "./AnimePage";
import { IndexPage } from "./IndexPage";
import { SearchPage } from "./SearchPage";

vi.mock("fast-average-color", () => ({
  FastAverageColor: class {
    getColor() {
      return { hex: "#404040" };
    }
  },
}));

const ok = (body: unknown): FakeAnswer => ({ status: 200, body });
const TITLE = { id: 4, titles: { russian: "Тайтл 4" }, poster: "https://media.test/4.png", banned: false };
const EPISODE = { ID: 41, number: 1, season: 1, picture: "", anime_id: 4, translations: [{ translation: { title: "A", note: "voice" } }] };
const NOTICE = "Данное аниме недоступно для просмотра в России и странах СНГ";

let files: Map<string, string>;
let http: FakeHttp;
beforeEach(() => {
  const bridge = installFakeBridge();
  files = bridge.serveFiles();
  bridge.handle("update_rich_presence", () => "ok");
  http = installFakeHttp();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const settle = async () => {
  for (let i = 0; i < 10; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
};
const texts = (css: string) => [...document.querySelectorAll(css)].map((element) => element.textContent);

describe("the anime page with malformed answers", () => {
  interface Case {
    info?: unknown;
    title?: unknown;
    episodes?: unknown;
    saves?: unknown;
    shown: { title: string; notice: string | null; watch: string | null; rows: string[] };
  }
  const open = { title: "Тайтл 4", notice: null, watch: "Смотреть", rows: ["11 эпизод1 озвучек"] };

  it.each<[string, Case]>([
    ["a country as a number for a banned title", { info: { ip: "1.2.3.4", country: 7 }, title: { ...TITLE, banned: true }, shown: { ...open, notice: NOTICE, watch: null } }],
    ["a country as an object for a banned title", { info: { country: { code: "DE" } }, title: { ...TITLE, banned: true }, shown: { ...open, notice: NOTICE, watch: null } }],
    ["a country as an object for a title that is not banned", { info: { country: { code: "RU" } }, shown: open }],
    ["a connection answer that is a list", { info: [{ country: "DE" }], title: { ...TITLE, banned: true }, shown: { ...open, notice: NOTICE, watch: null } }],
    ["null entries in the episode list", { episodes: [null, EPISODE, "2", 3], shown: open }],
    [
      "null entries in an episode's translations",
      { episodes: [{ ...EPISODE, translations: [null, { translation: null }, { translation: { title: "B" } }] }], shown: open },
    ],
    ["an episode whose number is an object", { episodes: [{ ...EPISODE, number: { n: 1 } }, { ...EPISODE, number: 2 }], shown: { ...open, rows: ["12 эпизод1 озвучек"] } }],
    ["a null save", { saves: [null], shown: open }],
    ["a save whose episode is no record", { saves: [{ episode: "1", time: 30 }], shown: open }],
    ["a save with a time as an object", { saves: [{ episode: { anime_id: 4, number: 1 }, time: {} }], shown: { ...open, watch: "1 эп. (~)" } }],
    ["a title whose name and genres are of the wrong type", { title: { ...TITLE, titles: { russian: 4 }, genres: [null, 5], season: 2023 }, shown: { ...open, title: "" } }],
  ])("%s", async (_case, { info = { country: "DE" }, title = TITLE, episodes = [EPISODE], saves = [], shown }) => {
    http.on("GET", INTERNET_INFO_URL, ok(info));
    http.on("GET", `${API_BASE}anime/ids?ids=4`, ok([title]));
    http.on("GET", `${API_BASE}episodes/anime/4`, ok(episodes));
    http.on("GET", `${API_BASE}episodes/saves/anime/4?size=1`, ok(saves));
    const store = makeStore();
    await loadInternetInfo(store.dispatch);
    renderWithProviders(<AnimePage />, { store });
    act(() => void store.dispatch({ type: "common/setPageProps", payload: { id: 4 } }));
    await settle();
    expect({
      title: document.querySelector(".title-content-title")?.textContent,
      notice: document.querySelector(".ban_alert")?.textContent ?? null,
      watch: document.querySelector(".watch_button")?.textContent ?? null,
      rows: texts(".anime-episodes-element"),
    }).toEqual(shown);
  });
});

describe("lists of titles with malformed entries", () => {
  const junk = [null, 7, "Тайтл", [], { id: 8, titles: { russian: { ru: "x" } }, score: "9", rating: 5 }, TITLE];

  it("the search shows the records and skips the rest, and caches only records", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      http.on("GET", `${API_BASE}anime/search?keyword=x&limit=10&page=0`, ok(junk));
      renderWithProviders(<SearchPage />);
      act(() => void fireEvent.change(document.querySelector("input.search_input")!, { target: { value: "x" } }));
      await act(() => vi.advanceTimersByTimeAsync(1500));
      await settle();
      expect(texts(".index-block-content-element-info-title")).toEqual(["", "Тайтл 4"]);
      const cached = JSON.parse(files.get("animes.json") ?? "[]") as { id: number }[];
      expect(cached.map((anime) => anime.id)).toEqual([8, 4]);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["the home file", { file: junk, answer: { status: 500 } as FakeAnswer }],
    ["the service's answer", { file: null, answer: ok(junk) }],
  ])("the home page draws the records of %s and skips the rest", async (_case, { file, answer }) => {
    if (file) files.set("home_0.json", JSON.stringify(file));
    http.on("GET", `${API_BASE}anime/filter?size=15&page=0&in_rotate=true`, answer);
    for (const request of ["uhd=true", "score_start=7&status=ongoing&kind=tv", "score_start=9"]) {
      http.on("GET", `${API_BASE}anime/filter?size=15&page=0&${request}`, ok([]));
    }
    renderWithProviders(<IndexPage />);
    await settle();
    const first = document.querySelector(".index-block-content");
    expect([...first!.querySelectorAll(".index-block-content-element-info-title")].map((t) => t.textContent)).toEqual(["", "Тайтл 4"]);
  });
});
