// Plays one source at a time in the player's video element: HLS through
// hls.js over Media Source Extensions, MP4 files directly, native HLS only
// where hls.js cannot run. Keeps the page's live playback fields in step with
// the video and turns the library's errors into messages and recovery steps.
import { createMediaRecoveryBound, isBrokenKey } from "./mediaRecovery";
import { watchSeekStalls, type SeekStallWatchdog } from "./seekStallWatchdog";
import { keyAwareSegmentLoader, type LoaderClass } from "./segmentLoader";
import { checkSource } from "./sources";
import { holdStart, START_HOLD_LIMIT_MS, type StartHold, type StartRelease } from "./startHold";
import type { HlsEngine, PlaybackState } from "./types";
import { readStoredVolume } from "./volume";

/** The hls.js configuration; every other setting keeps the library's default. */
export const ENGINE_CONFIG = Object.freeze({
  autoStartLoad: true,
  startLevel: 0,
  capLevelToPlayerSize: false,
  enableWorker: true,
  lowLatencyMode: true,
  progressive: true,
  startFragPrefetch: true,
  maxBufferLength: 30,
  maxMaxBufferLength: 60,
  maxBufferSize: 60_000_000,
  maxBufferHole: 0.5,
  backBufferLength: 60,
});

/** The part of the hls.js class the engine uses; tests hand in a fake. */
export interface HlsLibrary {
  new (config: typeof ENGINE_CONFIG): HlsEngine;
  isSupported(): boolean;
  readonly Events: {
    readonly MEDIA_ATTACHED: string;
    readonly ERROR: string;
    readonly FRAG_LOADING: string;
    readonly BUFFER_FLUSHING: string;
    readonly KEY_LOADED: string;
  };
  readonly ErrorTypes: { readonly NETWORK_ERROR: string; readonly MEDIA_ERROR: string };
  readonly ErrorDetails: { readonly BUFFER_FULL_ERROR: string };
}

/** What the library reports with an error. */
export interface PlaybackError {
  fatal: boolean;
  type: string;
  details: string;
}

export const NETWORK_ERROR_MESSAGE = "Произошла ошибка сети.";
export const MEDIA_ERROR_MESSAGE = "Произошла ошибка загрузки.";
export const BUFFER_CLEAR_DELAY_MS = 500;
const NATIVE_HLS_TYPE = "application/vnd.apple.mpegurl";

/** What the page lends the engine. */
export interface PlaybackHooks {
  /** The page's live playback fields; `video` is set once the element exists. */
  state: PlaybackState;
  Hls: HlsLibrary;
  /** Copies the live fields into what the page shows. */
  publish(): void;
  setPlayerMessage(message: string): void;
  /**
   * Nothing can play until the user picks another source: the message says
   * why (empty when there is nothing to say); null when a source starts.
   */
  setHalt(message: string | null): void;
  setVolume(value: number): void;
  startHideTimer(): void;
  /**
   * True when the video refused to start by itself and waits, paused and
   * without a spinner, for the user's click on play; false once a source
   * starts or plays.
   */
  setAwaitingClick(awaiting: boolean): void;
}

export interface Playback {
  /** Starts a source; false when the source checks stopped it. */
  startSource(src: string | undefined): boolean;
  handlePlaybackError(error: PlaybackError): void;
  clearVideoBuffer(): void;
  syncPlaybackState(): void;
  playOnAttach(): void;
  /** Moves the video to a position now, or as soon as it has data at its position. */
  seekTo(position: number): void;
  /** True once the current source has given the video data; false before, and after an unload. */
  hasData(): boolean;
  /**
   * A click on play or pause while an HLS start waits for the media pipeline:
   * whether it plays once it goes on changes. False, with nothing done, when
   * no start waits.
   */
  togglePlayOfHeldStart(): boolean;
  /** Stops and empties the video, so that nothing of the previous source plays or counts. */
  unload(): void;
  /** The page closes: timers stop and the engine is destroyed. */
  destroy(): void;
}

/** True when the path of a URL, without query or fragment, ends in "mp4". */
export function isMp4Source(src: string): boolean {
  return src.split(/[?#]/, 1)[0].endsWith("mp4");
}

export function createPlayback(hooks: PlaybackHooks): Playback {
  const { state, Hls } = hooks;
  const videosWithHandlers = new WeakSet<HTMLVideoElement>();
  let bufferTimer: number | undefined;
  let seekWatchdog: SeekStallWatchdog | undefined;
  /** True from a start until the video has its first data. */
  let awaitingData = false;
  let pendingPosition: number | null = null;
  /** The source being played, for loading it afresh. */
  let currentSrc: string | null = null;
  /** The current source's engine failed for good: nothing of it plays any more. */
  let stopped = false;
  /** The current source's play request was refused; it waits for the user's click. */
  let awaitingClick = false;
  const mediaRecovery = createMediaRecoveryBound();
  /** An HLS start kept paused, and without seeks, until the media pipeline runs; undefined otherwise. */
  let startHold: StartHold | undefined;
  /** Whether the held start plays once it is let go. */
  let playOnRelease = false;

  function play(): void {
    const video = state.video;
    if (!video) return;
    // Asked later, at the release: a playing video would have the library
    // jump the start gap with a seek before the pipeline runs.
    if (startHold) {
      playOnRelease = true;
      return;
    }
    const src = currentSrc;
    try {
      Promise.resolve(video.play())
        .then(() => {
          state.paused = false;
          hooks.publish();
        })
        .catch((error: unknown) => {
          // Only a real refusal of this very source ends its loading; an
          // interruption by a newer source (AbortError) is nothing to show.
          if (src === currentSrc && error instanceof Error && error.name === "NotAllowedError") playRefused();
        });
    } catch {
      // A refusal is as good as no answer: the paused flag stays set.
    }
  }

  /** The video will not start by itself: it waits for a click on play, with what it knows shown. */
  function playRefused(): void {
    const video = state.video;
    if (!video || !video.paused) return;
    awaitingClick = true;
    state.buffering = false;
    syncPlaybackState();
    if (!stopped) hooks.setPlayerMessage("");
    hooks.setAwaitingClick(true);
  }

  function clearAwaitingClick(): void {
    if (!awaitingClick) return;
    awaitingClick = false;
    hooks.setAwaitingClick(false);
  }

  function syncPlaybackState(): void {
    const video = state.video;
    if (!video) return;
    state.currentTime = video.currentTime;
    state.duration = video.duration;
    state.paused = video.paused;
    hooks.publish();
  }

  function handlePlaybackError(error: PlaybackError): void {
    console.error(error);
    const engine = state.engine;
    if (error.fatal) {
      if (error.type === Hls.ErrorTypes.NETWORK_ERROR) {
        stopped = true;
        hooks.setPlayerMessage(NETWORK_ERROR_MESSAGE);
        hooks.setHalt(NETWORK_ERROR_MESSAGE);
        console.error("Network error");
      } else if (error.type === Hls.ErrorTypes.MEDIA_ERROR) {
        console.error("Media error");
        if (stopped) return;
        if (mediaRecovery.mayRecover(state.video?.currentTime ?? 0)) {
          hooks.setPlayerMessage(MEDIA_ERROR_MESSAGE);
          engine?.recoverMediaError();
        } else {
          endWithLoadError();
        }
      } else {
        // The engine cannot go on; the next start makes a new one. Shown as
        // a failed load: a black picture without a word would look like one
        // that is still coming.
        engine?.destroy();
        if (state.engine === engine) state.engine = null;
        endWithLoadError();
      }
    } else if (error.details === Hls.ErrorDetails.BUFFER_FULL_ERROR) {
      console.warn("Buffer full error encountered, attempting to recover");
      clearVideoBuffer();
    }
  }

  function clearVideoBuffer(): void {
    const engine = state.engine;
    if (!engine?.media) return;
    engine.stopLoad();
    window.clearTimeout(bufferTimer);
    bufferTimer = window.setTimeout(() => {
      bufferTimer = undefined;
      // Looked up again: the engine may have gone in the meantime.
      const current = state.engine;
      if (!current) return;
      if (current.media) {
        try {
          // The library's own flush request queues the removal behind any
          // pending append, so its buffer bookkeeping stays right.
          current.trigger(Hls.Events.BUFFER_FLUSHING, {
            startOffset: 0,
            endOffset: Number.POSITIVE_INFINITY,
            type: null,
          });
          console.log("Buffer successfully cleared");
        } catch (error) {
          console.error("Error clearing buffer: ", error);
        }
      }
      current.startLoad();
      play();
    }, BUFFER_CLEAR_DELAY_MS);
  }

  function createEngine(): HlsEngine {
    const engine = new Hls({ ...ENGINE_CONFIG });
    engine.on(Hls.Events.MEDIA_ATTACHED, () => playOnAttach());
    engine.on(Hls.Events.ERROR, (_event, data: PlaybackError) => handlePlaybackError(data));
    engine.on(Hls.Events.FRAG_LOADING, (_event, data: { targetBufferTime?: number | null }) => {
      state.bufferTarget = Number(data?.targetBufferTime ?? 0) || 0;
      hooks.publish();
    });
    engine.on(Hls.Events.KEY_LOADED, (_event, data: unknown) => {
      if (stopped || !isBrokenKey(data)) return;
      console.error("Broken key");
      endWithLoadError();
    });
    // Streaming chose the library's streaming loader; the library looks its
    // segment loader up at each segment, for the main stream and the audio
    // rendition alike.
    if (typeof engine.config.loader === "function") {
      engine.config.fLoader = keyAwareSegmentLoader(engine.config.loader as LoaderClass);
    }
    return engine;
  }

  function playOnAttach(): void {
    play();
  }

  /** Stops the engine and lets the video go, so that only the video's own source remains. */
  function detachEngine(): void {
    const engine = state.engine;
    if (!engine?.media) return;
    engine.stopLoad();
    engine.detachMedia();
  }

  function addVideoHandlers(video: HTMLVideoElement): void {
    if (videosWithHandlers.has(video)) return;
    videosWithHandlers.add(video);
    seekWatchdog?.dispose();
    seekWatchdog = watchSeekStalls(video, { reloadAt, giveUp });
    video.addEventListener("timeupdate", syncPlaybackState);
    video.addEventListener("timeupdate", () => {
      if (!video.seeking) mediaRecovery.played(video.currentTime);
    });
    // A video that waits for a click shows its length as soon as it knows it.
    video.addEventListener("durationchange", () => {
      if (awaitingClick) syncPlaybackState();
    });
    video.addEventListener("loadeddata", () => {
      if (currentSrc === null) return;
      awaitingData = false;
      // A held start takes its position when it is let go.
      if (pendingPosition === null || startHold) return;
      const position = pendingPosition;
      pendingPosition = null;
      video.currentTime = position;
    });
    video.addEventListener("waiting", () => {
      state.buffering = true;
      hooks.publish();
    });
    video.addEventListener("playing", () => {
      clearAwaitingClick();
      state.buffering = false;
      hooks.publish();
      // Only the messages of a source that plays go: the video plays out what
      // a failed engine had buffered, and that failure's message must stay.
      if (!stopped) hooks.setPlayerMessage("");
    });
  }

  /** Hands the source to the video, or to the engine; playback waits for its first data. */
  function load(video: HTMLVideoElement, src: string): void {
    currentSrc = src;
    stopped = false;
    mediaRecovery.reset();
    clearAwaitingClick();
    pendingPosition = null;
    awaitingData = true;
    cancelHold();

    if (isMp4Source(src)) {
      // Detached first: a later media-error recovery of the engine would
      // otherwise put the old HLS stream back over the file.
      detachEngine();
      video.src = src;
    } else if (Hls.isSupported()) {
      state.engine ??= createEngine();
      const engine = state.engine;
      engine.loadSource(src);
      // An attached engine re-attaches by itself on loadSource; a second
      // attachMedia would open a second media source beside the first.
      if (engine.media !== video) engine.attachMedia(video);
      startHold = holdStart(video, (why) => releaseStart(video, why));
    } else if (video.canPlayType(NATIVE_HLS_TYPE)) {
      video.src = src;
    }
  }

  function cancelHold(): void {
    startHold?.cancel();
    startHold = undefined;
    playOnRelease = false;
  }

  /**
   * The held start goes on: at its first data the position asked for
   * meanwhile is taken, while the video is still paused, then play is asked.
   * Past the limit it goes on as an unheld start: play now, the position at
   * the first data.
   */
  function releaseStart(video: HTMLVideoElement, why: StartRelease): void {
    startHold = undefined;
    const playing = playOnRelease;
    playOnRelease = false;
    if (why === "data" && pendingPosition !== null) {
      const position = pendingPosition;
      pendingPosition = null;
      video.currentTime = position;
    } else if (why === "limit") {
      console.warn(`No data ${START_HOLD_LIMIT_MS} ms after the metadata: the start goes on without waiting for the media pipeline`);
    }
    if (playing) play();
  }

  /** A click on play or pause while a start is held: whether it plays once let go changes. False when no start is held. */
  function togglePlayOfHeldStart(): boolean {
    if (!startHold) return false;
    playOnRelease = !playOnRelease;
    // Also keeps the video's own autoplay from starting it.
    if (!playOnRelease) state.video?.pause();
    return true;
  }

  function startSource(src: string | undefined): boolean {
    const message = checkSource(src);
    if (message !== null || src === undefined) {
      hooks.setPlayerMessage(message ?? "");
      hooks.setHalt(message ?? "");
      return false;
    }
    const video = state.video;
    if (!video) return false;
    seekWatchdog?.cancel();
    hooks.setHalt(null);
    load(video, src);

    hooks.setVolume(readStoredVolume());
    addVideoHandlers(video);
    play();
    hooks.startHideTimer();
    return true;
  }

  /** The last resort of a start whose seek never completes: the same source again, at the target. */
  function reloadAt(target: number): void {
    const video = state.video;
    if (currentSrc === null || !video) return;
    load(video, currentSrc);
    pendingPosition = target;
    play();
  }

  /** A start whose seek stalled again after its reload ends as a failed load. */
  function giveUp(): void {
    if (currentSrc === null) return;
    endWithLoadError();
  }

  /** The current source cannot play: stopped, nothing more loads, and the load-error message without a spinner. */
  function endWithLoadError(): void {
    stopped = true;
    pendingPosition = null;
    // An ended start is never let go later: nothing plays or seeks on it.
    cancelHold();
    state.engine?.stopLoad();
    state.buffering = false;
    hooks.publish();
    // The halt first: the message never shows beside a spinner.
    hooks.setHalt(MEDIA_ERROR_MESSAGE);
    hooks.setPlayerMessage(MEDIA_ERROR_MESSAGE);
  }

  function seekTo(position: number): void {
    const video = state.video;
    if (!video) return;
    // A seek made before a new source has any data is carried out by the
    // media element the moment the metadata arrives, with nothing buffered
    // yet; on this web view such a seek often never completes. Held until the
    // first data instead, and a held start's until it is let go.
    if (awaitingData || startHold) {
      pendingPosition = position;
      return;
    }
    pendingPosition = null;
    video.currentTime = position;
  }

  function hasData(): boolean {
    return currentSrc !== null && !awaitingData;
  }

  function unload(): void {
    const video = state.video;
    seekWatchdog?.cancel();
    pendingPosition = null;
    currentSrc = null;
    awaitingData = false;
    cancelHold();
    clearAwaitingClick();
    video?.pause();
    if (state.engine?.media) detachEngine();
    else if (video?.hasAttribute("src")) {
      video.removeAttribute("src");
      video.load();
    }
    state.currentTime = 0;
    state.duration = 0;
    state.bufferTarget = 0;
    state.buffering = false;
    state.paused = true;
    hooks.publish();
  }

  function destroy(): void {
    window.clearTimeout(bufferTimer);
    cancelHold();
    seekWatchdog?.dispose();
    seekWatchdog = undefined;
    state.engine?.destroy();
    state.engine = null;
  }

  return {
    startSource,
    handlePlaybackError,
    clearVideoBuffer,
    syncPlaybackState,
    playOnAttach,
    seekTo,
    hasData,
    togglePlayOfHeldStart,
    unload,
    destroy,
  };
}
