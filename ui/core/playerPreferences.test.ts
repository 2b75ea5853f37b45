import { describe, expect, test, vi } from "vitest";
import { getSkipTime } from "./playerPreferences";

describe("getSkipTime", () => {
  test.each([
    { stored: "5", value: 80 },
    { stored: "10", value: 10 },
    { stored: "300", value: 300 },
    { stored: "301", value: 80 },
    { stored: "12.5", value: 12.5 },
    { stored: "x", value: 80 },
    { stored: "", value: 80 },
    { stored: null, value: 80 },
  ])("stored $stored gives $value", ({ stored, value }) => {
    if (stored !== null) localStorage.setItem("skipTime", stored);
    expect(getSkipTime()).toBe(value);
  });

  test("unreadable storage gives 80 and says so on the console", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage is gone");
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(getSkipTime()).toBe(80);
    expect(logged).toHaveBeenCalled();
  });
});
