import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { addRecentSearch, getRecentSearches, readLocalJson, removeRecentSearch } from "./recentSearches";

let bridge: FakeBridge;
let files: Map<string, string>;
beforeEach(() => {
  bridge = installFakeBridge();
  files = bridge.serveFiles();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const ids = () => getRecentSearches().map((entry) => entry.anime_id);
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("readLocalJson", () => {
  test.each([
    { stored: null, value: null },
    { stored: '[{"a":1}]', value: [{ a: 1 }] },
    { stored: "not json", value: null },
  ])("$stored reads as $value", ({ stored, value }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    if (stored !== null) localStorage.setItem("k", stored);
    expect(readLocalJson("k")).toEqual(value);
    expect(error).toHaveBeenCalledTimes(stored === "not json" ? 1 : 0);
  });
});

describe("recent searches", () => {
  test("the newest comes first, a sixth title drops the oldest, and storage is mirrored", async () => {
    for (const id of [1, 2, 3, 4, 5, 6]) addRecentSearch(id, `Тайтл ${id}`, `https://p/${id}.png`);
    expect(ids()).toEqual([6, 5, 4, 3, 2]);
    expect(getRecentSearches()[0]).toEqual({ anime_id: 6, title: "Тайтл 6", pic: "https://p/6.png" });
    await flush();
    expect(JSON.parse(files.get("local-storage.json") ?? "{}").search_recent).toBe(localStorage.getItem("search_recent"));
  });

  test("a repeat moves to the front without a duplicate; ids compare as numbers", () => {
    localStorage.setItem("search_recent", JSON.stringify([{ anime_id: 2 }, { anime_id: "3" }, { anime_id: 3 }]));
    addRecentSearch(3, "Новое", "pic");
    expect(getRecentSearches()).toEqual([{ anime_id: 3, title: "Новое", pic: "pic" }, { anime_id: 2 }, { anime_id: "3" }]);
  });

  test("removing keeps the order of the others", () => {
    for (const id of [1, 2, 3]) addRecentSearch(id, "", "");
    removeRecentSearch(2);
    expect(ids()).toEqual([3, 1]);
  });

  test("invalid JSON reads as empty and the next title replaces it", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("search_recent", "{broken");
    expect(getRecentSearches()).toEqual([]);
    addRecentSearch(7, "Ван-Пис", "pic");
    expect(JSON.parse(localStorage.getItem("search_recent") ?? "")).toEqual([{ anime_id: 7, title: "Ван-Пис", pic: "pic" }]);
  });

  test("a missing key is an empty list and writes nothing", () => {
    expect(getRecentSearches()).toEqual([]);
    expect(localStorage.getItem("search_recent")).toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});
