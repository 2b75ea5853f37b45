// The preferences the settings page writes. Each is read once, when the page
// opens, and written at once on every change; the player and the Discord
// wrapper read them when they need them.
import { SKIPS_CATEGORY_KEY } from "../core/playerPreferences";
import { setLocalItem } from "../core/storage";

/** A stored text, or "" when there is none or storage cannot be read. */
export function readPreference(key: string): string {
  try {
    return localStorage.getItem(key) ?? "";
  } catch (error) {
    console.error(error);
    return "";
  }
}

/** An on/off preference: a stored text longer than one character means set. */
export function isSet(key: string): boolean {
  return readPreference(key).length > 1;
}

/** Stores a preference; false when storage refused it (the caller keeps its old state). */
export function writePreference(key: string, value: string): boolean {
  try {
    setLocalItem(key, value);
    return true;
  } catch (error) {
    console.error(error);
    return false;
  }
}

/** The stored category; an absent or too short value means the default. */
export function readSkipsCategory(): string {
  const stored = readPreference(SKIPS_CATEGORY_KEY);
  return stored.length > 1 ? stored : "verified";
}
