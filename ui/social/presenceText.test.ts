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

  it("takes every user's entries when no name is given", () => {
    expect(presenceText([entry("kaze", 400), entry("mizu", 3, { anime_title: "Ван-Пис" })], undefined, NOW_MS)).toBe(
      "смотрит Ван-Пис, 2 серия, AniDUB, 12:34",
    );
  });
});
