import { describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import type { SkipMoment } from "../core/types";
import {
  automaticAction,
  findMoment,
  formatMomentTime,
  lastActionsText,
  readSkipHistory,
  storeSkipChoice,
} from "./skips";

const moment = (id: number, from: number, to: number, momentType = "Опенинг"): SkipMoment => ({
  id,
  from,
  to,
  momentType,
  translation: "AniDUB",
  moderated: true,
});

const opening = moment(1, 90, 180, "T");
// Overlaps the opening from 170 s on, but comes second in the list.
const overlapping = moment(2, 170, 200, "Эндинг");
const moments = [opening, overlapping];

describe("findMoment", () => {
  test.each([
    { time: 87.9, lead: 2, found: undefined },
    { time: 88, lead: 2, found: 1 },
    { time: 89, lead: 0, found: undefined },
    { time: 90, lead: 0, found: 1 },
    { time: 180, lead: 2, found: 1 },
    { time: 175, lead: 0, found: 1 },
    { time: 180.4, lead: 2, found: 2 },
    { time: 200, lead: 0, found: 2 },
    { time: 200.1, lead: 2, found: undefined },
  ])("at $time s with a lead of $lead s finds $found", ({ time, lead, found }) => {
    expect(findMoment(time, moments, lead)?.id).toBe(found);
  });

  test("180.4 s is past a single 90–180 s moment, and no list finds nothing", () => {
    expect(findMoment(180.4, [opening], 2)).toBeUndefined();
    expect(findMoment(100, [])).toBeUndefined();
  });
});

describe("formatMomentTime", () => {
  test.each([
    { time: 95, text: "01:35 (T)" },
    { time: 89, text: "01:29" },
    { time: 30, text: "00:30" },
    { time: 3723, text: "01:02:03" },
  ])("$time s reads $text", ({ time, text }) => {
    expect(formatMomentTime(time, [opening])).toBe(text);
  });
});

describe("the automatic choice", () => {
  test.each([
    { history: "skip,skip", action: "skip" },
    { history: "skip,skip,no_skip", action: "skip" },
    { history: "no_skip,no_skip,skip", action: "no_skip" },
    { history: "skip,no_skip", action: null },
    { history: "skip", action: null },
    { history: "", action: null },
    { history: "later,later", action: null },
    // Empty pieces are dropped before the two newest are compared.
    { history: ",skip,,skip", action: "skip" },
  ])("history '$history' counts down on $action", ({ history, action }) => {
    localStorage.setItem("skip_module_last_actions", history);
    expect(automaticAction(readSkipHistory())).toBe(action);
  });
});

describe("storing a choice", () => {
  test.each([
    { history: ["skip", "no_skip"], choice: "no_skip" as const, stored: "no_skip,skip,no_skip" },
    { history: ["skip", "no_skip"], choice: "skip" as const, stored: "skip,skip,no_skip" },
    { history: ["no_skip", "skip", "skip"], choice: "skip" as const, stored: "skip,no_skip,skip" },
    { history: [], choice: "skip" as const, stored: "skip" },
  ])("$choice after $history stores $stored", ({ history, choice, stored }) => {
    expect(lastActionsText(choice, history)).toBe(stored);
  });

  test("goes to web storage and its mirror file", async () => {
    const files = installFakeBridge().serveFiles();
    vi.spyOn(console, "log").mockImplementation(() => {});
    storeSkipChoice("no_skip", ["skip", "no_skip"]);
    expect(localStorage.getItem("skip_module_last_actions")).toBe("no_skip,skip,no_skip");
    await vi.waitFor(() =>
      expect(JSON.parse(files.get("local-storage.json") ?? "{}")).toMatchObject({
        skip_module_last_actions: "no_skip,skip,no_skip",
      }),
    );
  });
});
