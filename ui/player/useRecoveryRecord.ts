// The player notes in the page's address where it is, so that a page whose
// web process dies comes back here (see recoveryRecord.ts).
import { useCallback, useEffect, useRef, useState } from "react";
import { useAppSelector, useAppStore } from "../core/hooks";
import { noteWhereWatching, type WhereWatching } from "../core/recoveryRecord";
import { selectCurrentAnime, selectCurrentEpisode, selectCurrentTranslation } from "../core/store";

/**
 * From the opening's choice until the page closes: the title, the episode and
 * the translation, with the position the player starts that episode from (the
 * saved one it resumes, else 0) until a progress report replaces it. Returns
 * what the progress saving calls with each position it reports.
 */
export function useRecoveryRecord(chosen: boolean): (time: number) => void {
  const store = useAppStore();
  const animeId = useAppSelector(selectCurrentAnime)?.id;
  const episode = useAppSelector(selectCurrentEpisode);
  const translationTitle = useAppSelector(selectCurrentTranslation)?.title;
  // Read at the opening: a player opened by a recovery stays one until it is left.
  const [restored] = useState(() => store.getState().common.common.pageProps?.recovered === true);
  const noted = useRef<Omit<WhereWatching, "time"> | null>(null);

  const episodeNumber = episode?.number;
  const episodeAnimeId = episode?.anime_id;
  useEffect(() => {
    if (
      !chosen ||
      animeId === undefined ||
      episodeNumber === undefined ||
      episodeAnimeId !== animeId ||
      !translationTitle
    ) {
      noted.current = null;
      noteWhereWatching(null);
      return;
    }
    const save = store.getState().common.common.pageProps?.watch_save;
    const resumed = save && Number(save.animeId ?? 0) === animeId && Number(save.episode ?? 0) === episodeNumber;
    const start = resumed ? Number(save.time ?? 0) : 0;
    noted.current = { animeId, episode: episodeNumber, translation: translationTitle, restored };
    noteWhereWatching({ ...noted.current, time: Number.isFinite(start) ? start : 0 });
  }, [chosen, animeId, episodeNumber, episodeAnimeId, translationTitle, restored, store]);

  // Leaving the player leaves nothing to come back to.
  useEffect(() => () => noteWhereWatching(null), []);

  return useCallback((time: number) => {
    if (noted.current) noteWhereWatching({ ...noted.current, time });
  }, []);
}
