// The translation the user last chose for a title, with the favourite
// translation of the settings page as the fallback.
import { FAVORITE_TRANSLATION_KEY } from "../core/playerPreferences";
import { setLocalItem } from "../core/storage";
import type { Episode, Translation } from "../core/types";
import { compareTranslationPriority } from "./sources";

export function getPreferredTranslation(animeId: number): string {
  try {
    const own = localStorage.getItem(`translation_${animeId}`);
    if (own) return own;
    return localStorage.getItem(FAVORITE_TRANSLATION_KEY) ?? "";
  } catch (error) {
    console.error(error);
    return "";
  }
}

export function setPreferredTranslation(animeId: number, title: string): void {
  setLocalItem(`translation_${animeId}`, title);
}

/** The episode's translation stored for its title, else the first after priority sorting. */
export function translationFor(episode: Episode): Translation | undefined {
  const translations = (episode.translations ?? []).map((entry) => entry.translation).sort(compareTranslationPriority);
  const preferred = getPreferredTranslation(episode.anime_id);
  return translations.find((item) => item.title === preferred) ?? translations[0];
}
