// Keeps a new HLS stream paused, with no seek made on it, until the web
// view's media pipeline runs. On this web view (WebKitGTK 2.50 over GStreamer
// 1.22) a flush that reaches the Media Source pipeline before it has started
// every one of its streams waits for ever on a pad probe, and the page's main
// thread waits with it; every seek is such a flush. The seeks that met it at a
// start were the library's jump over the short gap before the first frame
// (made only on a playing video that does not advance, so on every start that
// asked for play at once), the seek to a saved position and the stall
// watchdog's repeat of a seek.
// The video's first data is the sign: the web view keeps its ready state at
// HAVE_METADATA for some hundred milliseconds after the first segments are
// buffered, until its pipeline has prerolled (every stream has brought a
// first frame to its sink), and it counts a first frame a few hundredths past
// 0 s as there at 0 s, so a paused start gets its first data without any
// seek. (The decoded-frame and decoded-audio counters are no sign here: the
// web view has neither, and its playback-quality count moves only while
// playing.)
// Remove this once the web view's media pipeline takes a flush at any time.

/** How long after the metadata the first data is awaited; then the start goes on as an unheld one. */
export const START_HOLD_LIMIT_MS = 3000;

/** Why a held start was let go. */
export type StartRelease = "data" | "limit";

export interface StartHold {
  /** Lets the start go no more (another start, an unload, the page closes). */
  cancel(): void;
}

/**
 * Calls `release` once: at the video's first data, or `START_HOLD_LIMIT_MS`
 * after its metadata when no data has come by then.
 */
export function holdStart(video: HTMLMediaElement, release: (why: StartRelease) => void): StartHold {
  let timer: number | undefined;

  function end(): void {
    window.clearTimeout(timer);
    timer = undefined;
    video.removeEventListener("loadedmetadata", onMetadata);
    video.removeEventListener("loadeddata", onData);
  }

  function onMetadata(): void {
    window.clearTimeout(timer);
    timer = window.setTimeout(() => {
      end();
      release("limit");
    }, START_HOLD_LIMIT_MS);
  }

  function onData(): void {
    end();
    release("data");
  }

  video.addEventListener("loadedmetadata", onMetadata);
  video.addEventListener("loadeddata", onData);
  return { cancel: end };
}
