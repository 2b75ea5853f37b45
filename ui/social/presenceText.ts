import { filledText, isBlank } from "../core/blank";
import { formatDuration } from "../core/format";
import type { PresenceEntry } from "./types";

/** After this many seconds without news a user is only "online". */
const WATCHING_FRESH_S = 30;

/**
 * A number, or a numeric text, as a finite number; anything else (a blank
 * text too, which `Number` would read as 0) is undefined.
 */
function finiteNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string" || isBlank(value)) return undefined;
  const read = Number(value);
  return Number.isFinite(read) ? read : undefined;
}

/**
 * The status line of a user from the presence answer: "" without an entry,
 * "онлайн" when the newest entry is older than 30 s, else what they watch
 * ("" when the entry names nothing of it).
 * Without `username` every entry counts.
 */
export function presenceText(entries: readonly PresenceEntry[], username?: string, nowMs = Date.now()): string {
  let newest: PresenceEntry | undefined;
  let newestAt = -Infinity;
  for (const entry of entries) {
    if (username !== undefined && entry.username !== username) continue;
    // A time that cannot be read is the oldest of all: it must never hide a
    // readable one, wherever it stands in the list.
    const at = finiteNumber(entry.updated_at) ?? -Infinity;
    if (newest === undefined || at > newestAt) {
      newest = entry;
      newestAt = at;
    }
  }
  if (newest === undefined) return "";
  // An entry without a usable time cannot be known to be fresh.
  if (!(nowMs / 1000 - newestAt <= WATCHING_FRESH_S)) return "онлайн";
  return watchingText(newest);
}

/**
 * "смотрит " with the title, the episode and the translation, leaving out
 * each that is missing (the reader drops one of the wrong type), then the
 * position. With none of the three there is nothing to tell: "".
 */
function watchingText({ anime_title, episode, translation, time }: PresenceEntry): string {
  const parts = [
    filledText(anime_title),
    episode === undefined ? undefined : `${episode} серия`,
    filledText(translation),
  ].filter((part) => part !== undefined);
  if (parts.length === 0) return "";
  // A position that is missing, no number or below 0 counts as the start.
  const seconds = Math.max(0, finiteNumber(time ?? 0) ?? 0);
  return `смотрит ${parts.join(", ")}, ${formatDuration(seconds)}`;
}
