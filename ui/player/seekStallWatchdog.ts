// Works around a media-stack fault of the web view (WebKitGTK 2.50 with Media
// Source Extensions): a seek on a freshly attached media source sometimes
// never completes. The position shows the target, readyState stays at
// HAVE_METADATA and "seeked" never comes, so playback hangs for good (2 to 4
// starts in 10 under Xvfb). Setting the same position once more completes it.
// Remove this once the web view's media stack completes every seek.

export const SEEK_STALL_TIMEOUT_MS = 1000;
export const SEEK_STALL_MAX_RETRIES = 3;

export interface SeekStallWatchdog {
  /** Forgets the seek being watched (a new source starts). */
  cancel(): void;
  /** Stops watching the video for good (the page closes). */
  dispose(): void;
}

/**
 * Watches every seek of the video; when the most recent one has not completed
 * within a second, applies its target again, at most three times. A newer
 * seek replaces the one being watched.
 */
export function watchSeekStalls(video: HTMLMediaElement): SeekStallWatchdog {
  let target: number | null = null;
  let retries = 0;
  let reapplying = false;
  let timer: number | undefined;

  const arm = () => {
    window.clearTimeout(timer);
    timer = window.setTimeout(check, SEEK_STALL_TIMEOUT_MS);
  };

  function check(): void {
    timer = undefined;
    if (target === null || retries >= SEEK_STALL_MAX_RETRIES) return;
    retries++;
    reapplying = true;
    console.warn(`Seek to ${target} s stalled, applying it again`);
    video.currentTime = target;
    // Watched on even if the repeated seek announces nothing.
    arm();
  }

  function onSeeking(): void {
    if (reapplying) {
      // The seek this watchdog started itself: still the same one.
      reapplying = false;
      arm();
      return;
    }
    target = video.currentTime;
    retries = 0;
    arm();
  }

  function cancel(): void {
    window.clearTimeout(timer);
    timer = undefined;
    target = null;
    reapplying = false;
  }

  video.addEventListener("seeking", onSeeking);
  video.addEventListener("seeked", cancel);

  return {
    cancel,
    dispose() {
      cancel();
      video.removeEventListener("seeking", onSeeking);
      video.removeEventListener("seeked", cancel);
    },
  };
}
