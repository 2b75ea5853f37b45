import { fireEvent } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { renderWithProviders } from "../test/renderWithProviders";
import { AnimeCard } from "./AnimeCard";
import { makeStore, selectCurrentAnime, selectCurrentPageLoading, selectPageProps } from "./store";
import type { Anime } from "./types";

beforeEach(() => {
  installFakeBridge().serveFiles();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const base: Anime = {
  id: 7,
  titles: { russian: "Ван-Пис" },
  poster: "https://m/p/7.png",
  horizontal_poster: "https://m/p/7-wide.png",
  description: "[[Луффи]] ищет [b]сокровище[/b]",
  uhd: false,
  score: 0,
  rating: "none",
  genres: [],
  season: "",
  banned: false,
};

function renderCard(anime: Anime) {
  const store = makeStore();
  const view = renderWithProviders(<AnimeCard anime={anime} dispatch={store.dispatch} />, { store });
  const tags = [...view.container.querySelectorAll<HTMLElement>(".index-block-content-element-image-tag")];
  return { ...view, store, tags: tags.map((t) => [t.textContent, t.style.background, t.style.color]) };
}

const RED = "rgb(232, 0, 49)";
const GREEN = "rgb(5, 173, 97)";
const GREY = "rgb(95, 98, 112)";
const LIGHT = "rgb(221, 221, 221)";

describe("AnimeCard", () => {
  test.each([
    { fields: {}, tags: [] },
    { fields: { rating: "" }, tags: [] },
    { fields: { uhd: true, score: 8.6, rating: "r" }, tags: [["4K", RED, ""], ["8.6", GREEN, ""], ["18+", GREY, LIGHT]] },
    { fields: { rating: "pg" }, tags: [["13+", GREY, LIGHT]] },
    { fields: { rating: "pg_13" }, tags: [["13+", GREY, LIGHT]] },
    { fields: { rating: "r_plus" }, tags: [["18+", GREY, LIGHT]] },
    { fields: { rating: "rx" }, tags: [["18+", GREY, LIGHT]] },
    { fields: { rating: "g" }, tags: [["", GREY, LIGHT]] },
    { fields: { score: -1 }, tags: [] },
  ])("tags of $fields", ({ fields, tags }) => {
    expect(renderCard({ ...base, ...fields } as Anime).tags).toEqual(tags);
  });

  test.each([
    { fields: {}, picture: 'url("https://m/p/7-wide.png")' },
    { fields: { horizontal_poster: "" }, picture: 'url("https://m/p/7.png")' },
    { fields: { horizontal_poster: undefined }, picture: 'url("https://m/p/7.png")' },
  ])("picture with $fields", ({ fields, picture }) => {
    const { container } = renderCard({ ...base, ...fields });
    const img = container.querySelector<HTMLElement>(".index-block-content-element-image-img");
    expect(img?.style.backgroundImage).toBe(picture);
  });

  test.each([
    { description: "[[Луффи]] ищет [b]сокровище[/b]", shown: "Луффи ищет сокровище" },
    { description: "", shown: "Нет описания" },
    { description: undefined, shown: "Нет описания" },
  ])("description $description", ({ description, shown }) => {
    const { container } = renderCard({ ...base, description });
    expect(container.querySelector(".index-block-content-element-info-desc")?.textContent).toBe(shown);
    expect(container.querySelector(".index-block-content-element-info-title")?.textContent).toBe("Ван-Пис");
  });

  test.each([
    { zone: ".index-block-content-element-image", recorded: [{ anime_id: 7, title: "Ван-Пис", pic: "https://m/p/7.png" }] },
    { zone: ".index-block-content-element-info", recorded: null },
  ])("a click on $zone opens the title's page on its spinner", ({ zone, recorded }) => {
    const { container, store } = renderCard({ ...base, id: "7" as unknown as number });
    store.dispatch({ type: "common/setCurrentAnime", payload: { ...base, id: 1 } });
    fireEvent.click(container.querySelector(zone)!);
    expect(selectCurrentAnime(store.getState())).toBeUndefined();
    expect(selectPageProps(store.getState())).toEqual({ id: 7 });
    expect(selectCurrentPageLoading(store.getState())).toBe("anime");
    const stored = localStorage.getItem("search_recent");
    expect(stored === null ? null : JSON.parse(stored)).toEqual(recorded);
  });
});
