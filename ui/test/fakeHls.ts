// The one stand-in for hls.js in tests: records what the page asks of the
// library, and `emit` plays the library's events back to the page.
import type { HlsEngine } from "../player/types";

type Listener = (event: string, data: never) => void;

export class FakeHls implements HlsEngine {
  static supported = true;
  static instances: FakeHls[] = [];
  static readonly Events = {
    MEDIA_ATTACHED: "hlsMediaAttached",
    ERROR: "hlsError",
    FRAG_LOADING: "hlsFragLoading",
    BUFFER_FLUSHING: "hlsBufferFlushing",
    KEY_LOADED: "hlsKeyLoaded",
  };
  static readonly ErrorTypes = { NETWORK_ERROR: "networkError", MEDIA_ERROR: "mediaError" };
  static readonly ErrorDetails = { BUFFER_FULL_ERROR: "bufferFullError" };
  /** What the library's streaming mode puts in `config.loader`. */
  static readonly StreamingLoader = class StreamingLoader {
    readonly loads: unknown[][] = [];
    load(...args: [context: unknown, config: unknown, callbacks: unknown]) {
      this.loads.push(args);
    }
  };
  static isSupported() {
    return FakeHls.supported;
  }

  media: HTMLMediaElement | null = null;
  readonly log: string[] = [];
  readonly listeners = new Map<string, Listener[]>();
  readonly triggered: [string, unknown][] = [];

  readonly config: { progressive: boolean; loader?: unknown; fLoader?: unknown };

  constructor(config: { progressive: boolean; loader?: unknown }) {
    this.config = { ...config, loader: config.progressive ? FakeHls.StreamingLoader : config.loader };
    FakeHls.instances.push(this);
  }
  on(event: string, listener: Listener) {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener]);
  }
  emit(event: string, data: unknown) {
    for (const listener of this.listeners.get(event) ?? []) listener(event, data as never);
  }
  listenerCount() {
    return [...this.listeners.values()].reduce((sum, list) => sum + list.length, 0);
  }
  loadSource(url: string) {
    this.log.push(`loadSource ${url}`);
  }
  attachMedia(media: HTMLMediaElement) {
    this.log.push("attachMedia");
    this.media = media;
  }
  detachMedia() {
    this.log.push("detachMedia");
    this.media = null;
  }
  recoverMediaError() {
    this.log.push("recoverMediaError");
  }
  startLoad() {
    this.log.push("startLoad");
  }
  stopLoad() {
    this.log.push("stopLoad");
  }
  destroy() {
    this.log.push("destroy");
    this.media = null;
  }
  trigger(event: string, data: unknown) {
    this.triggered.push([event, data]);
    return true;
  }
}
