// Skip moments of the episode in the current translation, in the store for the prompt and the timeline.
import { useEffect } from "react";
import { apiClient } from "../core/api";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { SKIPS_CATEGORY_KEY } from "../core/playerPreferences";
import { readList, readSkipMoment } from "../core/readers";
import { selectCurrentAnime, selectCurrentEpisode, selectCurrentTranslation, setSkips } from "../core/store";
import { filterSkips } from "./progress";

/** Asks for the moments once the opening's choice is done and again on each change of title, episode or translation. */
export function useSkipMoments(chosen: boolean): void {
  const dispatch = useAppDispatch();
  const animeId = useAppSelector(selectCurrentAnime)?.id;
  const episodeNumber = useAppSelector(selectCurrentEpisode)?.number;
  const translationTitle = useAppSelector(selectCurrentTranslation)?.title;

  useEffect(() => {
    if (!chosen || animeId === undefined || episodeNumber === undefined) return;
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
  }, [chosen, animeId, episodeNumber, translationTitle, dispatch]);
}
