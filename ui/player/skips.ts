// Skip moments (openings, endings) and the user's recent skip choices.
import { formatDuration } from "../core/format";
import { setLocalItem } from "../core/storage";
import type { SkipMoment } from "../core/types";

/** How long the automatic choice counts down before it acts. */
export const SKIP_COUNTDOWN_MS = 5_000;
/** The countdown's tick. */
export const SKIP_COUNTDOWN_TICK_MS = 10;
/** The prompt appears this many seconds before a moment starts. */
export const SKIP_PROMPT_LEAD_S = 2;

/** Web-storage key of the last choices, newest first, comma-separated. */
export const LAST_ACTIONS_KEY = "skip_module_last_actions";

/** What the prompt's two buttons choose. */
export type SkipAction = "skip" | "no_skip";

/**
 * The first moment in list order that covers the time, counting a moment as
 * starting `lead` seconds early; its end is inclusive.
 */
export function findMoment(time: number, moments: readonly SkipMoment[], lead = 0): SkipMoment | undefined {
  return moments.find((moment) => moment.from - lead <= time && moment.to >= time);
}

/** A position as text, followed by the covering moment's type in brackets. */
export function formatMomentTime(time: number, moments: readonly SkipMoment[]): string {
  const moment = findMoment(time, moments);
  return moment ? `${formatDuration(time)} (${moment.momentType})` : formatDuration(time);
}

/** The stored choices, newest first; an unreadable storage counts as none. */
export function readSkipHistory(): string[] {
  try {
    return (localStorage.getItem(LAST_ACTIONS_KEY) ?? "").split(",").filter((entry) => entry !== "");
  } catch (error) {
    console.error("Не удалось прочитать историю пропусков:", error);
    return [];
  }
}

/** The choice made by itself when the two newest stored choices agree, else none. */
export function automaticAction(history: readonly string[]): SkipAction | null {
  if (history.length < 2 || history[0] !== history[1]) return null;
  return history[0] === "skip" || history[0] === "no_skip" ? history[0] : null;
}

/**
 * The text stored after a choice: the choice in front of the two newest
 * entries found when the page opened, so a visit keeps only its newest choice.
 */
export function lastActionsText(choice: SkipAction, historyAtStart: readonly string[]): string {
  return [choice, ...historyAtStart.slice(0, 2)].join(",");
}

/** Stores a choice; a full or unwritable storage loses only the history. */
export function storeSkipChoice(choice: SkipAction, historyAtStart: readonly string[]): void {
  try {
    setLocalItem(LAST_ACTIONS_KEY, lastActionsText(choice, historyAtStart));
  } catch (error) {
    console.error("Не удалось сохранить выбор пропуска:", error);
  }
}
