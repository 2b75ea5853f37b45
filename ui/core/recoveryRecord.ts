// Where the user was in the player, kept in the page's own address so that a
// page whose web process dies comes back there. The page changes only its
// fragment, in place (nothing navigates, nothing is stored): while the player
// is open it reads "#watching:" and the record. When the web process dies, the
// host loads the start page again with that record renamed "#recovered:", and
// only then does the new page act on it, once: it drops the fragment as it
// reads it. A normal launch, or a reload, carries no recovered record.

/** Where the player was: the title, the episode, the translation and the position to go on from. */
export interface WhereWatching {
  animeId: number;
  /** The episode's number within the title. */
  episode: number;
  /** The translation's title. */
  translation: string;
  /** Seconds into the episode: the position the page last reported, or where the episode started. */
  time: number;
  /**
   * The player was itself brought back by a recovery and not left since: a
   * page that keeps dying there goes home the next time.
   */
  restored: boolean;
}

const WATCHING = "#watching:";
const RECOVERED = "#recovered:";
/** Longer than any real translation title; the host carries 2 KiB at most. */
const LONGEST_TRANSLATION = 200;

export function recordFragment(where: WhereWatching): string {
  const params = new URLSearchParams();
  params.set("anime", String(where.animeId));
  params.set("episode", String(where.episode));
  params.set("translation", where.translation);
  params.set("time", String(Math.max(0, Math.round(where.time))));
  if (where.restored) params.set("restored", "1");
  return WATCHING + params.toString();
}

function single(params: URLSearchParams, key: string): string | undefined {
  const values = params.getAll(key);
  return values.length === 1 ? values[0] : undefined;
}

/** A decimal number as the record writes it: no exponent, no hex, no blanks. */
function decimal(value: string | undefined): number | undefined {
  if (value === undefined || !/^\d{1,15}(\.\d{1,6})?$/.test(value)) return undefined;
  return Number(value);
}

export type RecoveredRecord =
  | { kind: "none" }
  | { kind: "malformed" }
  | { kind: "player"; where: WhereWatching };

/**
 * Reads the fragment the page was loaded with. "none" unless it is a
 * recovered record; "malformed" when a key is missing, repeated or out of
 * range.
 */
export function readRecoveredRecord(hash: string): RecoveredRecord {
  if (!hash.startsWith(RECOVERED)) return { kind: "none" };
  const params = new URLSearchParams(hash.slice(RECOVERED.length));
  const animeId = decimal(single(params, "anime"));
  const episode = decimal(single(params, "episode"));
  const translation = single(params, "translation");
  const time = decimal(single(params, "time"));
  const restored = params.getAll("restored");
  if (
    animeId === undefined ||
    !Number.isInteger(animeId) ||
    animeId <= 0 ||
    episode === undefined ||
    translation === undefined ||
    translation === "" ||
    translation.length > LONGEST_TRANSLATION ||
    time === undefined ||
    restored.length > 1 ||
    (restored.length === 1 && restored[0] !== "1")
  ) {
    return { kind: "malformed" };
  }
  return { kind: "player", where: { animeId, episode, translation, time, restored: restored.length === 1 } };
}

/**
 * What a page that starts with this record opens: the player where it was, or
 * home (no record, a malformed one, or a player that was itself restored and
 * died again: it may be what keeps ending the page).
 */
export function recoveryTarget(record: RecoveredRecord): WhereWatching | null {
  if (record.kind !== "player" || record.where.restored) return null;
  return record.where;
}

function replaceFragment(fragment: string): boolean {
  try {
    history.replaceState(history.state, "", location.pathname + location.search + fragment);
    return true;
  } catch (error) {
    // Without the record a recovery opens home, as it always did.
    console.error("Адрес страницы не изменён:", error);
    return false;
  }
}

/** Whether the page was loaded with a recovered record (read, not taken). */
export function hasRecoveredRecord(): boolean {
  return location.hash.startsWith(RECOVERED);
}

/**
 * Reads the page's recovered record, if any, and drops whatever fragment the
 * page was loaded with. A record that cannot be dropped is not used either.
 */
export function takeRecoveredRecord(): RecoveredRecord {
  const hash = location.hash;
  if (hash === "" || !replaceFragment("")) return { kind: "none" };
  return readRecoveredRecord(hash);
}

/** The player notes where it is; null when it is left (or has nothing to note). */
export function noteWhereWatching(where: WhereWatching | null): void {
  const fragment = where ? recordFragment(where) : "";
  if (location.hash !== fragment) replaceFragment(fragment);
}
