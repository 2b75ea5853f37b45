// What the player tells others: the saved position, the progress message of
// the events connection and the Discord activity; plus the episode that follows.
import type { Anime, Episode, SkipMoment, Translation } from "../core/types";
import type { ProgressSave, WatchData } from "./types";

export const PROGRESS_INTERVAL_MS = 14_100;

/** The nearest whole number, a half going upward. */
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

export function buildProgressSave(
  anime: Anime | undefined,
  episode: Episode | undefined,
  translation: Translation | undefined,
  time: number,
  duration: number,
): ProgressSave {
  return {
    anime_id: anime?.id ?? 0,
    number: episode?.number ?? 0,
    translation: translation?.title,
    time: roundHalfUp(time),
    duration: Number.isFinite(duration) ? roundHalfUp(duration) : null,
  };
}

export function buildWatchData(
  anime: Anime | undefined,
  episode: Episode | undefined,
  translation: Translation | undefined,
  time: number,
): WatchData {
  return {
    anime_id: anime?.id ?? 0,
    episode: episode?.number ?? 0,
    translation: translation?.title,
    time: roundHalfUp(time),
    agent: "Desktop App",
    anime_title: anime?.titles?.russian || "???",
  };
}

/** The text message sent over the events connection. */
export function watchDataMessage(data: WatchData): string {
  return JSON.stringify({ key: "send_watch_data", value: data });
}

/** The Discord activity of a title and episode: details and state text. */
export function presenceTexts(anime: Anime, episode: Episode, translation: Translation): [string, string] {
  const details = `Смотрит ${(anime.titles?.russian ?? "").slice(0, 32)}${anime.uhd ? " в 4К" : ""}`;
  return [details, `${episode.number} серия (${translation.title})`];
}

/**
 * The first episode in list order numbered one past the current one that has
 * the translation; seasons are not compared.
 */
export function findNextEpisode(
  current: Episode | undefined,
  episodes: Episode[] | undefined,
  translationTitle: string,
): Episode | undefined {
  if (!Array.isArray(episodes)) return undefined;
  const wanted = (current?.number ?? 0) + 1;
  return episodes.find(
    (episode) =>
      episode.number === wanted &&
      (episode.translations ?? []).some((entry) => entry.translation?.title === translationTitle),
  );
}

/** The skip moments to use for a translation under the "skips_category" preference. */
export function filterSkips(moments: SkipMoment[], translationTitle: string | undefined, category: string | null): SkipMoment[] {
  const chosen = category && category.length > 1 ? category : "verified";
  if (chosen === "none") return [];
  const ofTranslation = moments.filter((moment) => moment.translation === translationTitle);
  return chosen === "verified" ? ofTranslation.filter((moment) => moment.moderated === true) : ofTranslation;
}
