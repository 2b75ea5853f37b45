import { describe, expect, test } from "vitest";
import { darkenColor } from "./color";
import { columnsForWidth } from "./columns";
import { isRestrictedCountry } from "./restriction";

test.each([
  [500, 1],
  [501, 2],
  [900, 2],
  [901, 3],
  [1500, 3],
  [1501, 4],
  [1900, 4],
  [1901, 5],
])("columnsForWidth(%i) is %i", (width, columns) => {
  expect(columnsForWidth(width)).toBe(columns);
});

test.each([
  ["#ffffff", 30, "rgb(178, 178, 178)"],
  ["#ffffff", 33, "rgb(171, 171, 171)"],
  ["#ff8040", 33, "rgb(171, 44, 0)"],
  ["#102030", 30, "rgb(0, 0, 0)"],
  ["", 30, ""],
  ["#ffffff", 0, ""],
  ["#000", 30, "rgb(0, 0, 0)"],
])("darkenColor(%s, %i) is %s", (color, percent, result) => {
  expect(darkenColor(color, percent)).toBe(result);
});

describe("isRestrictedCountry", () => {
  test.each([
    ["RU", true],
    ["ru", true],
    ["Kz", true],
    ["DE", false],
    ["", true],
    [undefined, true],
    [null, true],
  ])("%s → %s", (country, restricted) => {
    expect(isRestrictedCountry(country)).toBe(restricted);
  });
});
