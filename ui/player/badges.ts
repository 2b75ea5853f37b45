// The list of the service's own high-quality uploads for the current title,
// which the episode and translation panels mark with "4K" and "1080p".
import { useEffect, useState } from "react";
import { apiClient } from "../core/api";
import { useAppSelector } from "../core/hooks";
import { numberOrText, number, readList, recordWith, text } from "../core/readers";
import { selectCurrentAnime } from "../core/store";
import type { Episode } from "../core/types";
import type { AdditionalSourceInfo } from "./types";

export const BADGES = [
  { quality: 2160, label: "4K", className: "badge_4k" },
  { quality: 1080, label: "1080p", className: "badge_1080" },
] as const;

export type Badge = (typeof BADGES)[number];

// An upload missing any of the four fields could never match a row.
const readBadgeSource = recordWith<AdditionalSourceInfo>(
  { translation: text, episode: number, anime_id: number, quality: numberOrText },
  ["translation", "episode", "anime_id", "quality"],
);

/**
 * Loads the list when the panel opens and again when the title changes while
 * it is open; a failed request keeps what the panel already shows.
 */
export function useBadgeList(): AdditionalSourceInfo[] {
  const animeId = useAppSelector(selectCurrentAnime)?.id;
  const [list, setList] = useState<AdditionalSourceInfo[]>([]);

  useEffect(() => {
    if (animeId === undefined || animeId === null) return;
    let current = true;
    apiClient
      .get<unknown>(`kodik/velmora/list/${animeId}`)
      .then((response) => {
        if (!Array.isArray(response.data)) throw new TypeError("the badge list is not a list");
        // A late answer for a title that is no longer shown is dropped.
        if (current) setList(readList(response.data, readBadgeSource, "sources"));
      })
      .catch((error: unknown) => console.error("Ошибка загрузки значков качества:", error));
    return () => {
      current = false;
    };
  }, [animeId]);

  return list;
}

/** The badges of an episode: uploads of exactly this episode in the current translation. */
export function episodeBadges(list: readonly AdditionalSourceInfo[], episode: Episode, translationTitle: string | undefined): Badge[] {
  if (translationTitle === undefined) return [];
  return BADGES.filter(({ quality }) =>
    list.some(
      (info) =>
        info.translation === translationTitle &&
        info.episode === episode.number &&
        info.anime_id === episode.anime_id &&
        info.quality === quality,
    ),
  );
}

/** The badges of a translation: an upload in it for any episode of the title. */
export function translationBadges(list: readonly AdditionalSourceInfo[], translationTitle: string): Badge[] {
  return BADGES.filter(({ quality }) =>
    list.some((info) => info.translation === translationTitle && info.quality === quality),
  );
}
