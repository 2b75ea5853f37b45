// The translation the user last chose for a title, with the favourite
// translation of the settings page as the fallback.
import { FAVORITE_TRANSLATION_KEY } from "../core/playerPreferences";
import { setLocalItem } from "../core/storage";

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

