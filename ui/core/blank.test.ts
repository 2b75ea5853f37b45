import { describe, expect, it } from "vitest";
import { filledText, isBlank } from "./blank";

describe("isBlank", () => {
  it.each<[string, string]>([
    ["the empty text", ""],
    ["spaces", "   "],
    ["a tab and line breaks", "\t\n\r"],
    ["no-break and wide spaces", "\u00a0\u2003\u3000\u202f"],
    ["zero-width space and joiners", "\u200b\u200c\u200d"],
    ["the word joiner", "\u2060"],
    ["a byte-order mark", "\ufeff"],
    ["direction marks", "\u200e\u200f\u202a\u202e\u2066"],
    ["a soft hyphen and the combining grapheme joiner", "\u00ad\u034f"],
    ["Hangul fillers", "\u3164\uffa0\u115f"],
    ["a variation selector", "\ufe0f"],
    ["all of them mixed with spaces", " \u200b \u2060\ufeff \u3164 "],
  ])("%s is blank", (_what, value) => {
    expect(isBlank(value)).toBe(true);
    expect(filledText(value)).toBeUndefined();
  });

  it.each<[string, string]>([
    ["a name", "sakura"],
    ["a name with spaces around it", "  sakura  "],
    ["one letter between zero-width characters", "\u200bя\u200b"],
    ["a dot", "."],
    ["an emoji with a joiner", "👩\u200d💻"],
    ["a Braille blank, which is a character of its own", "\u2800"],
  ])("%s is not blank", (_what, value) => {
    expect(isBlank(value)).toBe(false);
    expect(filledText(value)).toBe(value);
  });

  it.each<[string, unknown]>([
    ["a number", 5],
    ["null", null],
    ["an object", { name: "x" }],
  ])("filledText reads %s as missing", (_what, value) => {
    expect(filledText(value)).toBeUndefined();
  });
});
