// Resolving: the sources of the chosen episode in the chosen translation,
// looked up afresh on every change of either, and the quality the user picks.
import { useEffect, useRef } from "react";
import { useAppDispatch, useAppSelector, useAppStore } from "../core/hooks";
import { updateRichPresence } from "../core/presence";
import {
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentQuality,
  selectCurrentTranslation,
  setCurrentQualities,
  setCurrentQuality,
  setCurrentTranslation,
  setPlayerMessage,
} from "../core/store";
import type { Quality } from "../core/types";
import type { Playback } from "./engine";
import { translationFor } from "./preferences";
import { presenceTexts } from "./progress";
import { openingSources } from "./openingPrefetch";
import { compareQualityDesc } from "./sources";
import type { PlaybackState } from "./types";

export interface SourceResolutionOptions {
  /** The opening's episode choice is done; nothing resolves before it. */
  chosen: boolean;
  playback: Playback;
  playbackRef: { readonly current: Pick<PlaybackState, "currentTime"> };
  seek(target: number): void;
  setHalt(message: string | null): void;
}

/**
 * Starts the highest quality of the current episode and translation, at the
 * saved position when the page was opened for this episode; a quality chosen
 * later restarts playback where it was.
 */
export function useSourceResolution({ chosen, playback, playbackRef, seek, setHalt }: SourceResolutionOptions): void {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const episode = useAppSelector(selectCurrentEpisode);
  const translation = useAppSelector(selectCurrentTranslation);
  const currentQuality = useAppSelector(selectCurrentQuality);
  /** The quality the latest resolution started; undefined until its answer arrives. */
  const startedQualityRef = useRef<Quality | undefined>(undefined);
  const answeredRef = useRef(false);

  // Keyed on the title's id: a refreshed record of the same title is no new title.
  const resolvedAnimeId = useAppSelector(selectCurrentAnime)?.id;
  useEffect(() => {
    const anime = store.getState().common.common.currentAnime;
    if (!chosen || !anime || !episode || episode.anime_id !== anime.id) return;
    if (!translation) {
      // An episode picked after an opening that found none: its translation
      // is chosen as at an opening, and that choice resolves it.
      const chosenTranslation = translationFor(episode);
      if (chosenTranslation) dispatch(setCurrentTranslation(chosenTranslation));
      return;
    }
    let current = true;
    answeredRef.current = false;
    startedQualityRef.current = undefined;
    setHalt(null);
    dispatch(setPlayerMessage("Загрузка..."));
    // The previous video stops here, so that neither it nor its position
    // counts for the new episode while the lookups run.
    playback.unload();
    seek(0);

    void openingSources(anime.id, episode.number, translation.title).then((qualities) => {
      if (!current) return;
      try {
        const sorted = [...qualities].sort(compareQualityDesc);
        dispatch(setCurrentQualities(sorted));
        const first = sorted[0];
        startedQualityRef.current = first;
        answeredRef.current = true;
        dispatch(setCurrentQuality(first));
        const started = playback.startSource(first?.src);
        if (!started) playback.unload();
        const save = store.getState().common.common.pageProps?.watch_save;
        if (
          started &&
          save &&
          Number(save.animeId ?? 0) === anime.id &&
          Number(save.episode ?? 0) === episode.number
        ) {
          seek(Number(save.time ?? 0));
        }
        const [details, stateText] = presenceTexts(anime, episode, translation);
        void updateRichPresence(details, stateText);
      } catch (error) {
        console.error(error);
      }
    });
    return () => {
      current = false;
    };
  }, [chosen, resolvedAnimeId, episode, translation, dispatch, playback, seek, setHalt, store]);

  // A quality chosen in the overlay restarts playback where it was.
  useEffect(() => {
    if (!answeredRef.current || !currentQuality || currentQuality === startedQualityRef.current) return;
    startedQualityRef.current = currentQuality;
    // Without the seek back the new source would start at 0:00, and the next
    // progress tick would overwrite the saved position with it.
    const position = playbackRef.current.currentTime;
    if (playback.startSource(currentQuality.src) && position > 0) seek(position);
  }, [currentQuality, playback, playbackRef, seek]);
}
