// Works around a media-stack fault of the web view (WebKitGTK 2.50 with Media
// Source Extensions): a seek on a freshly attached media source sometimes
// never completes. The position shows the target, readyState stays at
// HAVE_METADATA, and either "seeked" never comes or it comes with nothing to
// show; playback hangs for good (a few starts in a hundred on a loaded
// machine). Setting the same position once more usually completes it; when it
// does not within about ten seconds, loading the source afresh does, and a
// start whose fresh seek stalls as long again is given up.
// Remove this once the web view's media stack completes every seek.

/** Waits before each repeated seek: the delays add up to the give-up time. */
export const SEEK_STALL_DELAYS_MS: readonly number[] = [1000, 1000, 2000, 3000, 3000];
/** How long a seek may stay without data before the source is loaded afresh, or, after that, the start is given up. */
export const SEEK_STALL_GIVE_UP_MS = SEEK_STALL_DELAYS_MS.reduce((sum, delay) => sum + delay, 0);
/** HTMLMediaElement.HAVE_CURRENT_DATA: a frame at the position is there to show. */
const HAVE_CURRENT_DATA = 2;
/** Positions this close are one seek target (the media clock may round what it is given). */
const SAME_TARGET_S = 0.001;

export interface SeekStallActions {
  /** Loads the current source afresh and moves it to the target once it has data. */
  reloadAt(target: number): void;
  /** The start cannot play: its seek stalled for good again after the reload. */
  giveUp(target: number): void;
}

export interface SeekStallWatchdog {
  /** Forgets the seek being watched, and the reload it may have used (a new source starts). */
  cancel(): void;
  /** Stops watching the video for good (the page closes). */
  dispose(): void;
}

/**
 * Watches every seek of the video. While the most recent one leaves the video
 * without data, applies its target again with growing pauses; when that has
 * not helped after `SEEK_STALL_GIVE_UP_MS`, asks for the source to be loaded
 * afresh at the target, once per start, and the next time gives the start
 * up. A seek to another target replaces the one being watched (a seek to the
 * same target, such as the watchdog's own, is the same seek); a seek ends
 * when the video has data at its position.
 */
export function watchSeekStalls(video: HTMLMediaElement, actions: SeekStallActions): SeekStallWatchdog {
  let target: number | null = null;
  let attempt = 0;
  let reloaded = false;
  let timer: number | undefined;

  const hasData = () => video.readyState >= HAVE_CURRENT_DATA;

  function stop(): void {
    window.clearTimeout(timer);
    timer = undefined;
    target = null;
  }

  function arm(): void {
    window.clearTimeout(timer);
    timer = window.setTimeout(check, SEEK_STALL_DELAYS_MS[attempt]);
  }

  function check(): void {
    timer = undefined;
    if (target === null) return;
    if (hasData()) {
      stop();
      return;
    }
    attempt++;
    if (attempt < SEEK_STALL_DELAYS_MS.length) {
      console.warn(`Seek to ${target} s stalled, applying it again`);
      video.currentTime = target;
      // Watched on even if the repeated seek announces nothing.
      arm();
      return;
    }
    const position = target;
    stop();
    if (reloaded) {
      console.warn(`Seek to ${position} s stalled for good after loading the source again, giving the start up`);
      actions.giveUp(position);
      return;
    }
    reloaded = true;
    console.warn(`Seek to ${position} s stalled for good, loading the source again`);
    actions.reloadAt(position);
  }

  function onSeeking(): void {
    const position = video.currentTime;
    // The same target again, the watchdog's own repeat among them, is still the same seek.
    if (target !== null && Math.abs(position - target) < SAME_TARGET_S) return;
    target = position;
    attempt = 0;
    arm();
  }

  function onSeeked(): void {
    // A completed seek with nothing to show is still stalled.
    if (hasData()) stop();
  }

  video.addEventListener("seeking", onSeeking);
  video.addEventListener("seeked", onSeeked);

  return {
    cancel() {
      stop();
      reloaded = false;
    },
    dispose() {
      stop();
      video.removeEventListener("seeking", onSeeking);
      video.removeEventListener("seeked", onSeeked);
    },
  };
}
