// The player's keyboard: keys act on release, anywhere in the window, while the page is open.
import { useEffect, useRef } from "react";
import { HANDLED_KEYS, SEEK_STEP_S, VOLUME_STEP } from "./controls";
import type { PlaybackState } from "./types";
import { readStoredVolume } from "./volume";

export interface PlayerKeyActions {
  playbackRef: { readonly current: Pick<PlaybackState, "currentTime" | "duration"> };
  fullscreenRef: { readonly current: boolean };
  showControls(): void;
  toggleFullscreen(): void;
  playOrPause(): void;
  seek(target: number): void;
  setVolume(value: number): void;
}

export function usePlayerKeys(actions: PlayerKeyActions): void {
  // The listener stays for the page's life and always reaches the latest actions.
  const latest = useRef(actions);
  latest.current = actions;

  useEffect(() => {
    const onKeyUp = (event: KeyboardEvent) => {
      const key = event.key.toLowerCase();
      if (!HANDLED_KEYS.has(key)) return;
      event.preventDefault();
      const { playbackRef, fullscreenRef, showControls, toggleFullscreen, playOrPause, seek, setVolume } =
        latest.current;
      showControls();
      const state = playbackRef.current;
      switch (key) {
        case "escape":
          if (fullscreenRef.current) toggleFullscreen();
          break;
        case "f":
        case "а":
          toggleFullscreen();
          break;
        case " ":
          playOrPause();
          break;
        case "arrowleft":
          seek(Math.max(0, state.currentTime - SEEK_STEP_S));
          break;
        case "arrowright":
          seek(Math.min(state.duration, state.currentTime + SEEK_STEP_S));
          break;
        case "arrowup":
          setVolume(readStoredVolume() + VOLUME_STEP);
          break;
        case "arrowdown":
          setVolume(readStoredVolume() - VOLUME_STEP);
          break;
        case "m":
          setVolume(0);
          break;
      }
    };
    window.addEventListener("keyup", onKeyUp);
    return () => window.removeEventListener("keyup", onKeyUp);
  }, []);
}
