// The watch position goes to the service, and to the events connection for friends.
import { useEffect } from "react";
import { apiClient } from "../core/api";
import type { EventsRef } from "../core/eventsSocket";
import { useAppSelector, useAppStore } from "../core/hooks";
import { selectCurrentAnime, selectCurrentEpisode, selectCurrentTranslation } from "../core/store";
import type { Playback } from "./engine";
import { buildProgressSave, buildWatchData, PROGRESS_INTERVAL_MS, watchDataMessage } from "./progress";
import type { PlaybackState } from "./types";

export interface ProgressSavingOptions {
  playback: Pick<Playback, "hasData">;
  playbackRef: { readonly current: Pick<PlaybackState, "currentTime" | "duration"> };
  wsRef?: EventsRef;
  /** Hears each position reported, as the service will have it. */
  onReported?: (time: number) => void;
}

/** Every 14.1 s, from the opening and afresh after each change of title, episode or translation. */
export function useProgressSaving({ playback, playbackRef, wsRef, onReported }: ProgressSavingOptions): void {
  const store = useAppStore();
  const animeId = useAppSelector(selectCurrentAnime)?.id;
  const episodeNumber = useAppSelector(selectCurrentEpisode)?.number;
  const translationTitle = useAppSelector(selectCurrentTranslation)?.title;

  useEffect(() => {
    const timer = window.setInterval(() => {
      const state = playbackRef.current;
      // Until the current source has given the video data, the position is
      // only a target (a resume seek, or 0 after an unload) and the duration
      // is unknown: saving them would overwrite the service's record.
      if (!playback.hasData() || !(state.currentTime > 0)) return;
      const fields = store.getState().common.common;
      const { currentAnime, currentEpisode, currentTranslation } = fields;
      const body = buildProgressSave(currentAnime, currentEpisode, currentTranslation, state.currentTime, state.duration);
      apiClient.post("episodes/saves/save", body).catch(() => {});
      onReported?.(body.time);
      const connection = wsRef?.current;
      if (connection) {
        const data = buildWatchData(currentAnime, currentEpisode, currentTranslation, state.currentTime);
        connection.send(watchDataMessage(data)).catch(() => {});
      }
    }, PROGRESS_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [animeId, episodeNumber, translationTitle, store, wsRef, playback, playbackRef, onReported]);
}
