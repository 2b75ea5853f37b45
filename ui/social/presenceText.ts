import { formatDuration } from "../core/format";
import type { PresenceEntry } from "./types";

/** After this many seconds without news a user is only "online". */
const WATCHING_FRESH_S = 30;

/**
 * The status line of a user from the presence answer: "" without an entry,
 * "онлайн" when the newest entry is older than 30 s, else what they watch.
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
  const time = formatDuration(Number(newest.time ?? 0));
  // A field the service sent with the wrong type was dropped by the reader: it shows as nothing.
  return `смотрит ${newest.anime_title ?? ""}, ${newest.episode ?? ""} серия, ${newest.translation ?? ""}, ${time}`;
}
