// The titles opened lately from a card's picture or from the search page's
// recent list, kept in web storage (and so in its mirror file) newest first.
import { readList, readRecentSearchEntry } from "./readers";
import { setLocalItem } from "./storage";
import type { RecentSearchEntry } from "./types";

export const RECENT_SEARCH_KEY = "search_recent";
export const RECENT_SEARCH_LIMIT = 5;

/** A web-storage value parsed as JSON; null when missing or not JSON. */
export function readLocalJson(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    console.error(`Ошибка чтения ${key}:`, error);
    return null;
  }
}

/** The stored entries, newest first; an empty list when there are none. */
export function getRecentSearches(): RecentSearchEntry[] {
  // Anything but an entry record cannot be shown or opened.
  return readList(readLocalJson(RECENT_SEARCH_KEY), readRecentSearchEntry, "recentSearches");
}

function store(entries: RecentSearchEntry[]): void {
  setLocalItem(RECENT_SEARCH_KEY, JSON.stringify(entries));
}

/** Puts the title first, without a duplicate, and keeps the newest five. */
export function addRecentSearch(anime_id: number, title: string, pic: string): void {
  try {
    const rest = getRecentSearches().filter((entry) => entry.anime_id !== anime_id);
    store([{ anime_id, title, pic }, ...rest].slice(0, RECENT_SEARCH_LIMIT));
  } catch (error) {
    console.error("Ошибка сохранения недавних поисков:", error);
  }
}

/** Forgets every entry of that title. */
export function removeRecentSearch(anime_id: number): void {
  try {
    store(getRecentSearches().filter((entry) => entry.anime_id !== anime_id));
  } catch (error) {
    console.error("Ошибка сохранения недавних поисков:", error);
  }
}
