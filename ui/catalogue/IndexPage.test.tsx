import { act, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { API_BASE } from "../core/settings";
import { selectHomePageLists } from "../core/store";
import type { Anime, HomeBlock } from "../core/types";
import { IndexPage } from "./IndexPage";

const BLOCKS = [
  ["Сейчас смотрят", "anime/filter?size=15&page=0&in_rotate=true"],
  ["Доступно в 4К", "anime/filter?size=15&page=0&uhd=true"],
  ["Онгоинги", "anime/filter?size=15&page=0&score_start=7&status=ongoing&kind=tv"],
  ["Лучшее", "anime/filter?size=15&page=0&score_start=9"],
] as const;

const titles = (from: number, count: number, prefix = "Тайтл") =>
  Array.from({ length: count }, (_, i) => ({ id: from + i, titles: { russian: `${prefix} ${from + i}` }, poster: "p" }) as Anime);

let bridge: FakeBridge;
let files: Map<string, string>;
let http: FakeHttp;
beforeEach(() => {
  bridge = installFakeBridge();
  files = bridge.serveFiles();
  bridge.handle("update_rich_presence", () => "ok");
  http = installFakeHttp();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
async function settleAll() {
  for (let i = 0; i < 10; i++) await settle();
}
/** The card titles shown under each block title. */
function shown(): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const title of document.querySelectorAll(".index-page-block-title")) {
    const content = title.nextElementSibling!;
    out[title.textContent ?? ""] = [...content.querySelectorAll(".index-block-content-element-info-title")].map(
      (t) => t.textContent ?? "",
    );
  }
  return out;
}

function answerAll(responder: (block: number) => FakeAnswer | Promise<FakeAnswer>) {
  BLOCKS.forEach(([, request], n) => http.on("GET", API_BASE + request, () => responder(n)));
}

describe("IndexPage", () => {
  test("shows each block's file at once, then the answer, which is stored; sets the Discord activity", async () => {
    BLOCKS.forEach((_, n) => files.set(`home_${n}.json`, JSON.stringify(titles(n * 100, 3, "Файл"))));
    const answers: ((answer: FakeAnswer) => void)[] = [];
    answerAll(() => new Promise((resolve) => answers.push(resolve)));
    renderWithProviders(<IndexPage />);
    await settleAll();

    expect(Object.keys(shown())).toEqual(BLOCKS.map(([title]) => title));
    expect(shown()["Онгоинги"]).toEqual(["Файл 200", "Файл 201", "Файл 202"]);
    expect(screen.getAllByRole("progressbar")).toHaveLength(4);
    expect(http.calls.map((c) => c.url)).toEqual(BLOCKS.map(([, request]) => API_BASE + request));
    expect(bridge.calls.find((c) => c.cmd === "update_rich_presence")?.args).toEqual({
      details: "Смотрит аниме в 4К",
      stateText: "на 127.0.0.1",
      largeImage: "your_image_key",
    });

    // jsdom is 1024 wide: three columns, six of the fifteen cards.
    answers.forEach((answer, n) => answer({ status: 200, body: titles(n * 100 + 50, 15) }));
    await settleAll();
    expect(shown()["Лучшее"]).toEqual(["Тайтл 350", "Тайтл 351", "Тайтл 352", "Тайтл 353", "Тайтл 354", "Тайтл 355"]);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(JSON.parse(files.get("home_1.json")!)).toHaveLength(15);
    expect(JSON.parse(files.get("animes.json")!)).toHaveLength(60);
  });

  test("a request waits for its file read, so a slow file never replaces the fresh list", async () => {
    const reads: (() => void)[] = [];
    bridge.handle("read_json", (args) => {
      const text = files.get(String(args.filename));
      return new Promise((resolve, reject) => reads.push(() => (text ? resolve(text) : reject("Файл не найден"))));
    });
    files.set("home_0.json", JSON.stringify(titles(1, 2, "Старый")));
    answerAll(() => ({ status: 200, body: titles(10, 2, "Новый") }));
    renderWithProviders(<IndexPage />);
    await settleAll();
    expect(http.calls.filter((c) => c.url.includes("in_rotate"))).toHaveLength(0);

    for (const release of reads.splice(0)) release();
    await settleAll();
    expect(shown()["Сейчас смотрят"]).toEqual(["Новый 10", "Новый 11"]);
  });

  test("failures keep the list shown and the files untouched; the spinner goes off", async () => {
    const previous: HomeBlock = { title: "Лучшее", animes: titles(1, 2, "Прошлый") };
    answerAll((n) => (n === 0 ? { status: 200, body: { not: "a list" } } : { networkError: true }));
    const { store } = renderWithProviders(<IndexPage />, { preloadedState: { homePageLists: [previous] } });
    expect(shown()["Лучшее"]).toEqual(["Прошлый 1", "Прошлый 2"]);
    await settleAll();
    expect(shown()).toEqual({ "Сейчас смотрят": [], "Доступно в 4К": [], "Онгоинги": [], "Лучшее": ["Прошлый 1", "Прошлый 2"] });
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(selectHomePageLists(store.getState())).toEqual([previous]);
    expect(bridge.calls.filter((c) => c.cmd === "write_json")).toEqual([]);
  });

  test("an empty answer empties the block and its file", async () => {
    files.set("home_2.json", JSON.stringify(titles(1, 2)));
    answerAll(() => ({ status: 200, body: [] }));
    renderWithProviders(<IndexPage />);
    await settleAll();
    expect(shown()["Онгоинги"]).toEqual([]);
    expect(files.get("home_2.json")).toBe("[]");
  });

  test("follows the window width without asking again, and stops listening on unmount", async () => {
    answerAll(() => ({ status: 200, body: titles(1, 15) }));
    const remove = vi.spyOn(window, "removeEventListener");
    const { unmount } = renderWithProviders(<IndexPage />);
    await settleAll();
    const requests = http.calls.length;
    for (const [width, cards] of [[500, 2], [1901, 10], [901, 6]] as const) {
      window.innerWidth = width;
      act(() => void window.dispatchEvent(new Event("resize")));
      expect(shown()["Лучшее"]).toHaveLength(cards);
    }
    expect(http.calls).toHaveLength(requests);
    unmount();
    expect(remove).toHaveBeenCalledWith("resize", expect.any(Function));
    window.innerWidth = 1024;
  });
});

test("entries that are not titles are skipped, not a crash", async () => {
  files.set("home_0.json", JSON.stringify([null, 5, { id: 1, titles: { russian: { x: 1 } }, description: 7, poster: 3 }, ...titles(2, 1)]));
  answerAll(() => ({ networkError: true }));
  renderWithProviders(<IndexPage />);
  await settleAll();
  expect(shown()["Сейчас смотрят"]).toEqual(["", "Тайтл 2"]);
  expect(screen.getAllByText("Нет описания")).toHaveLength(2);
});
