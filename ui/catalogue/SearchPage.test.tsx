import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { API_BASE } from "../core/settings";
import { selectCurrentAnime, selectCurrentPageLoading, selectPageProps } from "../core/store";
import type { Anime } from "../core/types";
import { SearchPage } from "./SearchPage";

let files: Map<string, string>;
let http: FakeHttp;
beforeEach(() => {
  vi.useFakeTimers();
  files = installFakeBridge().serveFiles();
  http = installFakeHttp();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const url = (keyword: string) => `${API_BASE}anime/search?keyword=${encodeURIComponent(keyword)}&limit=10&page=0`;
const found = (...names: string[]) => names.map((russian, i) => ({ id: i + 1, titles: { russian }, poster: "p" }) as Anime);
const field = () => document.querySelector<HTMLInputElement>("input.search_input")!;
const type = (text: string) => act(() => void fireEvent.change(field(), { target: { value: text } }));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const heading = () => document.querySelector(".search-page-block-title")?.textContent;
const spinner = () => document.querySelector(".search_loader .loader");
const cards = () => [...document.querySelectorAll(".index-block-content-element-info-title")].map((t) => t.textContent);

describe("SearchPage", () => {
  test("sends one request for the whole text 1,500 ms after the last change, and caches the answer", async () => {
    http.on("GET", url("Ван-Пис & co"), { status: 200, body: found("Ван-Пис", "Ван-Пис: Фильм") });
    renderWithProviders(<SearchPage />);
    expect(heading()).toBe("Начните писать");
    for (const text of ["В", "Ван", "Ван-Пис", "Ван-Пис & co"]) {
      type(text);
      await advance(1000);
    }
    expect(http.calls).toEqual([]);
    expect(heading()).toBe('Поиск "Ван-Пис & co":');
    expect(spinner()).not.toBeNull();
    expect((spinner() as HTMLElement).style.width).toBe("28px");

    await advance(500);
    expect(http.calls.map((c) => c.url)).toEqual([url("Ван-Пис & co")]);
    expect(cards()).toEqual(["Ван-Пис", "Ван-Пис: Фильм"]);
    expect(spinner()).toBeNull();
    expect(JSON.parse(files.get("animes.json")!)).toHaveLength(2);
  });

  test("typing and clearing within the pause sends nothing and shows the recent list again", async () => {
    localStorage.setItem("search_recent", JSON.stringify([{ anime_id: 3, title: "Атака титанов", pic: "https://p/3.png" }]));
    renderWithProviders(<SearchPage />);
    type("Ата");
    expect(screen.queryByText("Атака титанов")).toBeNull();
    await advance(700);
    type("");
    await advance(1500);
    expect(http.calls).toEqual([]);
    expect(spinner()).toBeNull();
    expect(screen.getByText("Атака титанов")).toBeInTheDocument();
  });

  test.each(["a&b=c", "#1", "1+1", "100%", "  пробел  "])("the text %j reaches the service as one keyword", async (text) => {
    http.on("GET", url(text), { status: 200, body: [] });
    renderWithProviders(<SearchPage />);
    type(text);
    await advance(1500);
    expect(http.calls).toHaveLength(1);
    expect(new URL(http.calls[0].url).searchParams.get("keyword")).toBe(text);
  });

  test("only the latest search's answer is shown; every answer is cached; a failure keeps the results", async () => {
    let releaseFirst!: (a: FakeAnswer) => void;
    http.on("GET", url("ат"), () => new Promise((r) => (releaseFirst = r)));
    http.on("GET", url("атака"), { status: 200, body: found("Атака титанов") });
    http.on("GET", url("атака т"), { status: 500 });
    http.on("GET", url("атака ти"), { status: 200, body: { error: "not a list" } });
    renderWithProviders(<SearchPage />);
    type("ат");
    await advance(1500);
    type("атака");
    await advance(1500);
    expect(cards()).toEqual(["Атака титанов"]);

    await act(async () => releaseFirst({ status: 200, body: [{ id: 42, titles: { russian: "Старый ответ" } }] }));
    await advance(0);
    expect(cards()).toEqual(["Атака титанов"]);
    expect((JSON.parse(files.get("animes.json")!) as Anime[]).map((a) => a.id)).toEqual([42, 1]);

    type("атака т");
    // While the next search is pending the spinner stays and the results stay.
    expect(spinner()).not.toBeNull();
    await advance(1500);
    expect(spinner()).toBeNull();
    expect(cards()).toEqual(["Атака титанов"]);

    type("атака ти");
    await advance(1500);
    expect(spinner()).toBeNull();
    expect(cards()).toEqual(["Атака титанов"]);
  });

  test("a recent entry opens its title and moves to the front; removing drops its row at once", async () => {
    const entries = [1, 2, 3].map((id) => ({ anime_id: id, title: `Тайтл ${id}`, pic: `https://p/${id}.png` }));
    localStorage.setItem("search_recent", JSON.stringify(entries));
    const { store } = renderWithProviders(<SearchPage />);
    const titles = () => [...document.querySelectorAll(".search_recent_element_title")].map((t) => t.textContent);
    expect(titles()).toEqual(["Тайтл 1", "Тайтл 2", "Тайтл 3"]);
    const pic = document.querySelector<HTMLElement>(".search_recent_element_pic")!;
    expect(pic.style.backgroundImage).toBe('url("https://p/1.png")');

    fireEvent.click(document.querySelectorAll(".search_recent_element_delete")[1]);
    expect(titles()).toEqual(["Тайтл 1", "Тайтл 3"]);
    expect(JSON.parse(localStorage.getItem("search_recent")!).map((e: { anime_id: number }) => e.anime_id)).toEqual([1, 3]);

    fireEvent.click(screen.getByText("Тайтл 3"));
    expect(selectCurrentAnime(store.getState())).toBeUndefined();
    expect(selectPageProps(store.getState())).toEqual({ id: 3 });
    expect(selectCurrentPageLoading(store.getState())).toBe("anime");
    expect(JSON.parse(localStorage.getItem("search_recent")!)[0]).toEqual(entries[2]);
  });
});
