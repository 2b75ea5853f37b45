// The preferences the settings page writes and the player reads, stored in
// web storage under these keys (the host mirrors them to its file).

/** On/off: a stored text longer than one character asks for the alternative connection. */
export const ALT_CONNECTION_KEY = "player_alt_conn";
/** Which skip moments count: "verified" unless a longer text is stored. */
export const SKIPS_CATEGORY_KEY = "skips_category";
/** The translation chosen for a title that has none of its own. */
export const FAVORITE_TRANSLATION_KEY = "fav_trans";
/** The manual skip length in seconds. */
export const SKIP_TIME_KEY = "skipTime";

/** The manual skip length when nothing valid is stored. */
export const DEFAULT_SKIP_TIME = 80;
export const MIN_SKIP_TIME = 10;
export const MAX_SKIP_TIME = 300;

/** The stored manual skip length, or 80 when it is missing or out of 10..300. */
export function getSkipTime(): number {
  let text: string | null;
  try {
    text = localStorage.getItem(SKIP_TIME_KEY);
  } catch (error) {
    console.error("Не удалось прочитать skipTime:", error);
    return DEFAULT_SKIP_TIME;
  }
  if (!text) return DEFAULT_SKIP_TIME;
  const value = Number(text);
  // NaN fails both comparisons, so it needs its own test.
  if (Number.isNaN(value) || value < MIN_SKIP_TIME || value > MAX_SKIP_TIME) return DEFAULT_SKIP_TIME;
  return value;
}
