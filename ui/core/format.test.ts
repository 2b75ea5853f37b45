import { expect, test } from "vitest";
import { formatDuration } from "./format";

test.each([
  [0, "00:00"],
  [59, "00:59"],
  [60, "01:00"],
  [3599, "59:59"],
  [3600, "01:00:00"],
  [3723, "01:02:03"],
  [360000, "100:00:00"],
  [61.7, "01:01"],
  [-1, "~"],
  [undefined, "~"],
  [null, "~"],
  [Number.NaN, "~"],
  [Number.POSITIVE_INFINITY, "~"],
])("formatDuration(%s) is %s", (seconds, text) => {
  expect(formatDuration(seconds)).toBe(text);
});
