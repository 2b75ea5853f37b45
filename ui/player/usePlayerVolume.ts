// The volume: stored for the next opening, shown by the bar, applied to the video.
import { useCallback, useState } from "react";
import type { PlaybackState } from "./types";
import { readStoredVolume, storeVolume } from "./volume";

/** The shown volume (0..100) and its setter; a value that is no number changes nothing. */
export function usePlayerVolume(
  playbackRef: { readonly current: Pick<PlaybackState, "video"> },
): [number, (value: number) => void] {
  const [volume, setVolumeShown] = useState(readStoredVolume);
  const setVolume = useCallback(
    (value: number) => {
      if (!Number.isFinite(value)) return;
      const kept = storeVolume(value);
      setVolumeShown(kept);
      const video = playbackRef.current.video;
      if (video) video.volume = kept / 100;
    },
    [playbackRef],
  );
  return [volume, setVolume];
}
