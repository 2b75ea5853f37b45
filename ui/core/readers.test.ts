import { describe, expect, it, vi } from "vitest";
import {
  LIST_BOUNDS,
  readAnime,
  readAnimes,
  readEpisode,
  readEpisodeSave,
  readEpisodes,
  readInternetInfo,
  readList,
  readNamedUser,
  readRecentSearchEntry,
  readSkipMoment,
  readUser,
  recordOf,
  listOf,
  type ListKind,
  type Reader,
} from "./readers";

describe("record readers", () => {
  // reader, what came in, what the UI gets
  it.each<[string, Reader<unknown>, unknown, unknown]>([
    ["a user with an object for a name", readUser, { id: "u-1", username: { a: 1 }, level: 3 }, { id: "u-1", level: 3 }],
    ["a user with a level as text", readUser, { id: "u-1", username: "neko", level: "3" }, { id: "u-1", username: "neko" }],
    ["a user's unknown fields travel on", readUser, { id: "u-1", username: "neko", level: 3, bio: { x: 1 } }, { id: "u-1", username: "neko", level: 3, bio: { x: 1 } }],
    ["a country as a number", readInternetInfo, { ip: "1.2.3.4", country: 7, city: "Берлин" }, { ip: "1.2.3.4", city: "Берлин" }],
    ["a country as an object", readInternetInfo, { ip: "1.2.3.4", country: { code: "RU" } }, { ip: "1.2.3.4" }],
    ["a null country", readInternetInfo, { country: null }, {}],
    [
      "a title with nested wrong types",
      readAnime,
      { id: 4, titles: { russian: 5 }, genres: [null, { name: "Драма" }, { name: 1 }], score: Number.NaN, uhd: "yes" },
      { id: 4, titles: {}, genres: [{ name: "Драма" }, {}] },
    ],
    ["a title whose genres are no list", readAnime, { id: 4, genres: "Драма" }, { id: 4 }],
    [
      "an episode with null translations and a translation that is no record",
      readEpisode,
      { ID: "e-1", number: 2, anime_id: 4, translations: [null, { translation: null }, { translation: { title: "A", note: 3 } }] },
      { ID: "e-1", number: 2, anime_id: 4, translations: [{ translation: { title: "A" } }] },
    ],
    ["an episode whose translations are no list", readEpisode, { number: 1, translations: { title: "A" } }, { number: 1 }],
    ["a save without its episode", readEpisodeSave, { time: 30 }, undefined],
    ["a save whose episode is no record", readEpisodeSave, { episode: "2", time: 30 }, undefined],
    ["a save with a time as text", readEpisodeSave, { episode: { anime_id: 4, number: 2 }, time: "30" }, { episode: { anime_id: 4, number: 2 } }],
    ["a skip moment with text bounds", readSkipMoment, { id: 1, from: "10", to: 20, moderated: 1 }, { id: 1, to: 20 }],
    ["a recent entry with an object title", readRecentSearchEntry, { anime_id: 4, title: {}, pic: "p" }, { anime_id: 4, pic: "p" }],
    ["a recent entry keeps an id stored as text", readRecentSearchEntry, { anime_id: "3", pic: 5 }, { anime_id: "3" }],
    ["null", readUser, null, undefined],
    ["a list", readUser, [{ id: "u-1" }], undefined],
    ["a text", readAnime, "Тайтл", undefined],
    ["a title whose id is text", readAnime, { id: "4", titles: { russian: "Тайтл" } }, undefined],
    ["an episode whose number is an object", readEpisode, { ID: 1, number: { n: 1 }, anime_id: 4 }, undefined],
    ["a user with a name", readNamedUser, { id: "u-1", username: "neko", level: "3" }, { id: "u-1", username: "neko" }],
    ["a user whose name is an object", readNamedUser, { id: "u-1", username: { a: 1 }, level: 3 }, undefined],
    ["a user whose name is a number", readNamedUser, { id: "u-1", username: 7 }, undefined],
    ["a user whose name is empty", readNamedUser, { id: "u-1", username: "" }, undefined],
    ["a user without a name", readNamedUser, { id: "u-1", level: 3 }, undefined],
    ["a user whose name is spaces", readNamedUser, { id: "u-1", username: "   " }, undefined],
    ["a user whose name is zero-width characters", readNamedUser, { id: "u-1", username: "\u200b\u200d\u2060\ufeff" }, undefined],
    ["a user whose name has a letter among spaces", readNamedUser, { id: "u-1", username: " \u200bя " }, { id: "u-1", username: " \u200bя " }],
    ["a user whose name draws nothing has none", readUser, { id: "u-1", username: " \u200b ", level: 3 }, { id: "u-1", level: 3 }],
  ])("%s", (_case, reader, input, expected) => {
    expect(reader(input)).toEqual(expected);
  });

  it("skips every list entry that is no record and keeps the order of the rest", () => {
    expect(readEpisodes([null, { number: 1 }, 7, "x", [], { number: 2 }, undefined])).toEqual([{ number: 1 }, { number: 2 }]);
  });

  it.each([null, undefined, {}, "[]", 5])("reads %j as an empty list", (value) => {
    expect(readList(value, readUser, "users")).toEqual([]);
  });

  it("never changes what it was given", () => {
    const answer = { id: "u-1", username: { a: 1 } };
    readUser(answer);
    expect(answer).toEqual({ id: "u-1", username: { a: 1 } });
  });
});

describe("list bounds", () => {
  const numbers = (length: number) => Array.from({ length }, (_, i) => i);
  const readNumber: Reader<number> = (value) => (typeof value === "number" ? value : undefined);

  it.each<[ListKind, number]>([
    ["titles", LIST_BOUNDS.titles + 1],
    ["episodes", 100_000],
    ["users", 100_000],
    ["presence", 100_000],
  ])("keeps the first %s of %i entries and says once what it cut", (kind, length) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const list = readList(numbers(length), readNumber, kind);
    expect(list).toEqual(numbers(LIST_BOUNDS[kind]));
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0].join(" ")).toContain(`"${kind}"`);
    expect(warn.mock.calls[0].join(" ")).toContain(String(length - LIST_BOUNDS[kind]));
  });

  it("cuts nothing and says nothing at the bound", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(readList(numbers(LIST_BOUNDS.users), readNumber, "users")).toHaveLength(LIST_BOUNDS.users);
    expect(warn).not.toHaveBeenCalled();
  });

  it("counts the entries kept, not the ones skipped", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const list = readList([null, "x", ...numbers(LIST_BOUNDS.genres + 5)], readNumber, "genres");
    expect(list).toEqual(numbers(LIST_BOUNDS.genres));
  });

  it("bounds a list inside a record too", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const readBox = recordOf<{ items: number[] }>({ items: listOf(readNumber, "genres") });
    expect(readBox({ items: numbers(1_000) })?.items).toHaveLength(LIST_BOUNDS.genres);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("reads a long series' episodes whole", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const episodes = numbers(1_200).map((n) => ({ number: n + 1, anime_id: 7 }));
    expect(readEpisodes(episodes)).toEqual(episodes);
    expect(warn).not.toHaveBeenCalled();
  });

  it("reads a 100,000-title answer as its first titles", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const titles = readAnimes(numbers(100_000).map((id) => ({ id, titles: { russian: `Тайтл ${id}` } })));
    expect(titles).toHaveLength(LIST_BOUNDS.titles);
    expect(titles.at(-1)).toEqual({ id: LIST_BOUNDS.titles - 1, titles: { russian: `Тайтл ${LIST_BOUNDS.titles - 1}` } });
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
