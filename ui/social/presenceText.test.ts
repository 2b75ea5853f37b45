import { describe, expect, it } from "vitest";
import { presenceText } from "./presenceText";
import type { PresenceEntry } from "./types";

// A whole second, so that "30 s old" is exactly 30 and not 30.4.
const NOW_S = 1_800_000_000;
const NOW_MS = NOW_S * 1000;

function entry(username: string, ageS: number, extra: Partial<PresenceEntry> = {}): PresenceEntry {
  return {
    username,
    updated_at: NOW_S - ageS,
    anime_title: "Атака титанов",
    episode: 2,
    translation: "AniDUB",
    time: 754,
    ...extra,
  };
}

const WATCHING = "смотрит Атака титанов, 2 серия, AniDUB, 12:34";

describe("presenceText", () => {
  it.each<[string, PresenceEntry[], string | undefined, string]>([
    ["no entries", [], undefined, ""],
    ["no entry for the user", [entry("kaze", 5)], "mizu", ""],
    ["31 s old", [entry("kaze", 31)], "kaze", "онлайн"],
    ["30 s old", [entry("kaze", 30)], "kaze", WATCHING],
    ["just now", [entry("kaze", 0)], "kaze", WATCHING],
    ["numeric text", [entry("kaze", 10, { updated_at: String(NOW_S - 10) })], "kaze", WATCHING],
    ["numeric text, stale", [entry("kaze", 0, { updated_at: String(NOW_S - 31) })], "kaze", "онлайн"],
    ["time absent", [entry("kaze", 1, { time: undefined })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 00:00"],
    ["an hour in", [entry("kaze", 1, { time: 3725 })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 01:02:05"],
    ["no usable time", [entry("kaze", 0, { updated_at: "вчера" })], "kaze", "онлайн"],
    // A field the reader dropped (missing or of the wrong type) is left out of the line.
    ["no title", [entry("kaze", 1, { anime_title: undefined })], "kaze", "смотрит 2 серия, AniDUB, 12:34"],
    ["an empty title", [entry("kaze", 1, { anime_title: "" })], "kaze", "смотрит 2 серия, AniDUB, 12:34"],
    ["no episode", [entry("kaze", 1, { episode: undefined })], "kaze", "смотрит Атака титанов, AniDUB, 12:34"],
    ["episode 0", [entry("kaze", 1, { episode: 0 })], "kaze", "смотрит Атака титанов, 0 серия, AniDUB, 12:34"],
    ["no translation", [entry("kaze", 1, { translation: undefined })], "kaze", "смотрит Атака титанов, 2 серия, 12:34"],
    ["only the episode", [entry("kaze", 1, { anime_title: undefined, translation: undefined, time: undefined })], "kaze", "смотрит 2 серия, 00:00"],
    ["none of the three", [entry("kaze", 1, { anime_title: undefined, episode: undefined, translation: undefined })], "kaze", ""],
    ["a time that is no number", [entry("kaze", 1, { time: "долго" })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 00:00"],
    // A title or translation that draws nothing is missing; a position below 0 is the start.
    ["a title of spaces", [entry("kaze", 1, { anime_title: "    " })], "kaze", "смотрит 2 серия, AniDUB, 12:34"],
    ["a title of zero-width characters", [entry("kaze", 1, { anime_title: "\u200b\u2060\ufeff" })], "kaze", "смотрит 2 серия, AniDUB, 12:34"],
    ["a translation of spaces", [entry("kaze", 1, { translation: " \u200c " })], "kaze", "смотрит Атака титанов, 2 серия, 12:34"],
    ["blank texts and no episode", [entry("kaze", 1, { anime_title: " ", episode: undefined, translation: "\u200b" })], "kaze", ""],
    ["a negative position", [entry("kaze", 1, { time: -5 })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 00:00"],
    ["a negative position as text", [entry("kaze", 1, { time: "-90" })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 00:00"],
    ["a position of spaces", [entry("kaze", 1, { time: "  " })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 00:00"],
    ["a position as text", [entry("kaze", 1, { time: "61" })], "kaze", "смотрит Атака титанов, 2 серия, AniDUB, 01:01"],
    ["an update time of spaces", [entry("kaze", 0, { updated_at: "  " })], "kaze", "онлайн"],
  ])("%s", (_name, entries, username, expected) => {
    expect(presenceText(entries, username, NOW_MS)).toBe(expected);
  });

  it("lets the newest entry of the user decide, whatever the order", () => {
    const old = entry("kaze", 400, { anime_title: "Магическая битва" });
    const fresh = entry("kaze", 5);
    const other = entry("mizu", 1, { anime_title: "Ван-Пис" });
    expect(presenceText([old, fresh, other], "kaze", NOW_MS)).toBe(WATCHING);
    expect(presenceText([fresh, old], "kaze", NOW_MS)).toBe(WATCHING);
    // Numbers and numeric texts are compared as numbers ("95" > "100" as texts).
    const asText = [entry("kaze", 0, { updated_at: "95", anime_title: "A" }), entry("kaze", 0, { updated_at: 100 })];
    expect(presenceText(asText, "kaze", 100_000)).toBe(WATCHING);
  });

  // Whatever stands first, the entry with the greatest readable time wins; one
  // whose time cannot be read is the oldest of all.
  it.each<[string, PresenceEntry["updated_at"]]>([
    ["text that is no number", "вчера"],
    ["the empty text", ""],
    ["spaces", "   "],
    ["missing", undefined],
    ["a number that is not finite", Number.NaN],
  ])("an entry whose time is %s never hides a fresher one, before or after it", (_what, updated_at) => {
    const unreadable = entry("kaze", 0, { anime_title: "Старое", updated_at });
    const fresh = entry("kaze", 5, { anime_title: "Свежее" });
    const watching = "смотрит Свежее, 2 серия, AniDUB, 12:34";
    expect(presenceText([unreadable, fresh], "kaze", NOW_MS)).toBe(watching);
    expect(presenceText([fresh, unreadable], "kaze", NOW_MS)).toBe(watching);
    expect(presenceText([unreadable, unreadable, fresh, unreadable], "kaze", NOW_MS)).toBe(watching);
    // Alone, it still says the user is there.
    expect(presenceText([unreadable], "kaze", NOW_MS)).toBe("онлайн");
  });

  it("takes every user's entries when no name is given", () => {
    expect(presenceText([entry("kaze", 400), entry("mizu", 3, { anime_title: "Ван-Пис" })], undefined, NOW_MS)).toBe(
      "смотрит Ван-Пис, 2 серия, AniDUB, 12:34",
    );
  });
});
