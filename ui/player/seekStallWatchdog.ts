// Works around a media-stack fault of the web view (WebKitGTK 2.50 with Media
// Source Extensions): a seek on a freshly attached media source sometimes
// never completes. The position shows the target, readyState stays at
// HAVE_METADATA, and either "seeked" never comes or it comes with nothing to
// show; playback hangs for good (a few starts in a hundred on a loaded
// machine). Setting the same position once more usually completes it; when it
// does not within about ten seconds, loading the source afresh does.
// Remove this once the web view's media stack completes every seek.

/** Waits before each repeated seek: the delays add up to the give-up time. */
export const SEEK_STALL_DELAYS_MS: readonly number[] = [1000, 1000, 2000, 3000, 3000];
/** How long a seek may stay without data before the source is loaded afresh. */
export const SEEK_STALL_GIVE_UP_MS = SEEK_STALL_DELAYS_MS.reduce((sum, delay) => sum + delay, 0);
/** HTMLMediaElement.HAVE_CURRENT_DATA: a frame at the position is there to show. */
const HAVE_CURRENT_DATA = 2;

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
 * afresh at the target, once per start. A newer seek replaces the one being
 * watched; a seek ends when the video has data at its position.
 */
export function watchSeekStalls(video: HTMLMediaElement, reloadAt: (target: number) => void): SeekStallWatchdog {
  let target: number | null = null;
  let attempt = 0;
  let reapplying = false;
  let reloaded = false;
  let timer: number | undefined;

  const hasData = () => video.readyState >= HAVE_CURRENT_DATA;

  function stop(): void {
    window.clearTimeout(timer);
    timer = undefined;
    target = null;
    reapplying = false;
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
      reapplying = true;
      console.warn(`Seek to ${target} s stalled, applying it again`);
      video.currentTime = target;
      // Watched on even if the repeated seek announces nothing.
      arm();
      return;
    }
    const position = target;
    stop();
    if (reloaded) return;
    reloaded = true;
    console.warn(`Seek to ${position} s stalled for good, loading the source again`);
    reloadAt(position);
  }

  function onSeeking(): void {
    if (reapplying) {
      // The seek this watchdog started itself: still the same one.
      reapplying = false;
      return;
    }
    target = video.currentTime;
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
