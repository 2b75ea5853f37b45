import { formatDuration } from "../core/format";
import type { PresenceEntry } from "./types";

/** After this many seconds without news a user is only "online". */
const WATCHING_FRESH_S = 30;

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
    const at = Number(entry.updated_at);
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
    anime_title || undefined,
    episode === undefined ? undefined : `${episode} серия`,
    translation || undefined,
  ].filter((part) => part !== undefined);
  if (parts.length === 0) return "";
  // A position that is no number counts as the start, as a missing one does.
  const seconds = Number(time ?? 0);
  return `смотрит ${parts.join(", ")}, ${formatDuration(Number.isFinite(seconds) ? seconds : 0)}`;
}
