// Placeholder until the source resolver lands: the display texts the overlay needs.
import type { Translation } from "../core/types";

export const PREFERRED_TRANSLATIONS: readonly string[] = [];

export function qualityText(quality: number | string): string {
  return `${Number(quality)}p`;
}

export function compareTranslationPriority(a: Translation | undefined, b: Translation | undefined): number {
  const rank = (t: Translation | undefined) => (t && PREFERRED_TRANSLATIONS.includes(t.title) ? 0 : 1);
  return rank(a) - rank(b);
}
