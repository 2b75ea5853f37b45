import { describe, expect, it } from "vitest";
import type { Anime, Episode, SkipMoment, Translation } from "../core/types";
import {
  buildProgressSave,
  buildWatchData,
  filterSkips,
  findNextEpisode,
  presenceTexts,
  watchDataMessage,
} from "./progress";

const translation = (title: string): Translation => ({ title, note: "voice" });
const episode = (number: number, season: number, titles: string[], id = season * 100 + number): Episode => ({
  ID: id,
  number,
  season,
  picture: "",
  anime_id: 7,
  translations: titles.map((title) => ({ translation: translation(title) })),
});
const anime = { id: 7, titles: { russian: "Провожающая в последний путь Фрирен и её друзья" }, uhd: true } as Anime;

describe("findNextEpisode", () => {
  const list = [
    episode(1, 1, ["AniDUB"]),
    episode(2, 1, ["AniDUB"]),
    episode(1, 2, ["AniDUB"]),
    episode(2, 2, ["AniDUB", "Studio Band"]),
    episode(3, 2, ["Studio Band"]),
  ];

  it.each([
    ["any episode 1 leads to the first episode 2 in list order", list[2], "AniDUB", list[1]],
    ["the next number must carry the translation", list[3], "AniDUB", undefined],
    ["a translation only a later duplicate carries", list[0], "Studio Band", list[3]],
    ["no current episode counts as 0", undefined, "AniDUB", list[0]],
    ["the last episode has none", list[4], "Studio Band", undefined],
  ])("%s", (_name, current, title, expected) => {
    expect(findNextEpisode(current, list, title)).toBe(expected);
  });

  it("finds nothing without a list", () => {
    expect(findNextEpisode(list[0], undefined, "AniDUB")).toBeUndefined();
  });
});

describe("progress bodies", () => {
  it("rounds halves upward and keeps the key order", () => {
    const body = buildProgressSave(anime, episode(3, 1, []), translation("AniDUB"), 120.5, 1439.4);
    expect(JSON.stringify(body)).toBe('{"anime_id":7,"number":3,"translation":"AniDUB","time":121,"duration":1439}');
    const data = buildWatchData(anime, episode(3, 1, []), translation("AniDUB"), 120.5);
    expect(watchDataMessage(data)).toBe(
      '{"key":"send_watch_data","value":{"anime_id":7,"episode":3,"translation":"AniDUB","time":121,' +
        '"agent":"Desktop App","anime_title":"Провожающая в последний путь Фрирен и её друзья"}}',
    );
  });

  it("sends null for a duration that is not finite and leaves out a missing translation", () => {
    expect(JSON.stringify(buildProgressSave(undefined, undefined, undefined, 0.49, Number.NaN))).toBe(
      '{"anime_id":0,"number":0,"time":0,"duration":null}',
    );
    expect(JSON.stringify(buildProgressSave(anime, undefined, undefined, 2, Infinity))).toBe(
      '{"anime_id":7,"number":0,"time":2,"duration":null}',
    );
    const untitled = { ...anime, titles: { russian: "" } };
    expect(buildWatchData(untitled, undefined, undefined, 4)).toEqual({
      anime_id: 7,
      episode: 0,
      time: 4,
      agent: "Desktop App",
      anime_title: "???",
    });
  });
});

describe("presenceTexts", () => {
  it("cuts the title to 32 characters and marks 4K titles", () => {
    expect(presenceTexts(anime, episode(5, 1, []), translation("AniDUB"))).toEqual([
      "Смотрит Провожающая в последний путь Фри в 4К",
      "5 серия (AniDUB)",
    ]);
    expect(presenceTexts({ ...anime, uhd: false, titles: { russian: "Кусь" } }, episode(1, 1, []), translation("X"))[0]).toBe(
      "Смотрит Кусь",
    );
  });
});

describe("filterSkips", () => {
  const moment = (id: number, title: string, moderated: boolean): SkipMoment => ({
    id,
    from: 1,
    to: 2,
    momentType: "Опенинг",
    translation: title,
    moderated,
  });
  const moments = [moment(1, "AniDUB", true), moment(2, "AniDUB", false), moment(3, "Studio Band", true)];

  it.each([
    [null, [1]],
    ["", [1]],
    ["x", [1]],
    ["verified", [1]],
    ["all", [1, 2]],
    ["none", []],
  ])("category %j keeps %j", (category, ids) => {
    expect(filterSkips(moments, "AniDUB", category).map((m) => m.id)).toEqual(ids);
  });
});
