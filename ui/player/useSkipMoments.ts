// Skip moments of the episode in the current translation, in the store for the prompt and the timeline.
import { useEffect, useState } from "react";
import { apiClient } from "../core/api";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { SKIPS_CATEGORY_KEY } from "../core/playerPreferences";
import { readList, readSkipMoment } from "../core/readers";
import { selectCurrentAnime, selectCurrentEpisode, selectCurrentTranslation, selectSkips, setSkips } from "../core/store";
import type { SkipMoment } from "../core/types";
import { filterSkips } from "./progress";

const NO_SKIPS: SkipMoment[] = [];

/**
 * Asks for the moments once the opening's choice is done and again on each
 * change of title, episode or translation. Gives the moments of what plays
 * now: none from the very render that changes the title, episode or
 * translation, since the store still holds the last one's until the request's
 * effect empties it (one render later, which a busy page may show for a while).
 */
export function useSkipMoments(chosen: boolean): SkipMoment[] {
  const dispatch = useAppDispatch();
  const animeId = useAppSelector(selectCurrentAnime)?.id;
  const episodeNumber = useAppSelector(selectCurrentEpisode)?.number;
  const translationTitle = useAppSelector(selectCurrentTranslation)?.title;
  const stored = useAppSelector(selectSkips) ?? NO_SKIPS;
  const playing = JSON.stringify([animeId, episodeNumber, translationTitle]);
  /** What the store's moments were asked for; null before the first request. */
  const [listedFor, setListedFor] = useState<string | null>(null);

  useEffect(() => {
    if (!chosen || animeId === undefined || episodeNumber === undefined) return;
    setListedFor(playing);
    let current = true;
    // Emptied first, so that no prompt acts on another episode's moments
    // while the answer is pending or after it failed.
    dispatch(setSkips([]));
    apiClient
      .get<unknown>(`skips/find/${animeId}/${episodeNumber}`)
      .then((response) => {
        if (!current || !Array.isArray(response.data)) return;
        const moments = filterSkips(
          readList(response.data, readSkipMoment, "skipMoments"),
          translationTitle,
          localStorage.getItem(SKIPS_CATEGORY_KEY),
        );
        dispatch(setSkips(moments));
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [chosen, animeId, episodeNumber, translationTitle, playing, dispatch]);

  return listedFor !== null && listedFor !== playing ? NO_SKIPS : stored;
}
