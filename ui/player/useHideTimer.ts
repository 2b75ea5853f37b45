// The controls fade out while the video plays and come back on any movement.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PlaybackState } from "./types";

export const HIDE_TICK_MS = 10;
/** The controls' level in hundredths: 10 shows them, 0 hides them. */
const FULL_LEVEL = 1000;
const LEVEL_STEP = 4;
/** From this level up the layer is fully opaque: opacity stops at 1. */
const OPAQUE_LEVEL = 100;

/**
 * The level as the page shows it. Every level from 1 up draws the same, so
 * the 225 ticks between a reset and the fade publish nothing new: the page
 * renders only when the picture changes (about 25 times per fade).
 */
function shownLevel(level: number): number {
  return (level > OPAQUE_LEVEL ? FULL_LEVEL : level) / 100;
}

export interface HideTimer {
  /** The controls' opacity, 0 (hidden) to 10 (shown; anything from 1 up draws opaque). */
  uiOpacity: number;
  /** Shows the controls in full and starts their time afresh. */
  showControls(): void;
  /** Starts the fade clock; a clock already running goes on. */
  startHideTimer(): void;
}

/** The fade of the controls, held at full while the live state says paused. */
export function useHideTimer(playbackRef: { readonly current: Pick<PlaybackState, "paused"> }): HideTimer {
  const levelRef = useRef(FULL_LEVEL);
  /** When the controls were last shown; the level falls with the time since, not with the ticks. */
  const shownAtRef = useRef(0);
  const timerRef = useRef<number | undefined>(undefined);
  const [uiOpacity, setUiOpacity] = useState(shownLevel(FULL_LEVEL));

  const showControls = useCallback(() => {
    levelRef.current = FULL_LEVEL;
    shownAtRef.current = performance.now();
    setUiOpacity(shownLevel(FULL_LEVEL));
  }, []);

  const startHideTimer = useCallback(() => {
    if (timerRef.current !== undefined) return;
    shownAtRef.current = performance.now();
    timerRef.current = window.setInterval(() => {
      // Counted from the time that passed: a busy page fires this timer
      // late, and counting ticks would keep the controls up that much longer.
      // Whole hundredths, so that the level reaches 0 exactly.
      const now = performance.now();
      let level: number;
      if (playbackRef.current.paused) {
        level = FULL_LEVEL;
        shownAtRef.current = now;
      } else {
        const faded = Math.floor(((now - shownAtRef.current) * LEVEL_STEP) / HIDE_TICK_MS);
        level = Math.max(0, Math.min(levelRef.current, FULL_LEVEL - faded));
      }
      if (level === levelRef.current) return;
      const shown = shownLevel(level);
      const changed = shown !== shownLevel(levelRef.current);
      levelRef.current = level;
      if (changed) setUiOpacity(shown);
    }, HIDE_TICK_MS);
  }, [playbackRef]);

  // Closing: the clock stops with the page.
  useEffect(
    () => () => {
      window.clearInterval(timerRef.current);
      timerRef.current = undefined;
    },
    [],
  );

  return { uiOpacity, showControls, startHideTimer };
}
