// Records of the player: what the source lookups send, the playback fields
// the page shares with the engine, and the two progress bodies.

/** One own upload of the service; every field it carries is kept. */
export interface AdditionalSource {
  quality: number | string;
  src: string;
  uploader: string;
  translation?: string;
  [field: string]: unknown;
}

/** One own upload of the service; the badge lists of the panels read four fields. */
export interface AdditionalSourceInfo {
  translation: string;
  episode: number;
  anime_id: number;
  quality: number | string;
}

/** The smallest part of the hls.js engine the page relies on. */
export interface HlsEngine {
  readonly media: HTMLMediaElement | null;
  /** The engine's live configuration; the library looks its loaders up at each load. */
  readonly config: { progressive: boolean; loader?: unknown; fLoader?: unknown };
  loadSource(url: string): void;
  attachMedia(media: HTMLMediaElement): void;
  detachMedia(): void;
  recoverMediaError(): void;
  startLoad(startPosition?: number): void;
  stopLoad(): void;
  destroy(): void;
  on(event: string, listener: (event: string, data: never) => void): void;
  trigger(event: string, data: unknown): boolean;
}

/** The page's live playback fields; timers read them, renders show copies. */
export interface PlaybackState {
  video: HTMLVideoElement | null;
  engine: HlsEngine | null;
  currentTime: number;
  duration: number;
  paused: boolean;
  buffering: boolean;
  bufferTarget: number;
}

/** The progress message sent over the events connection. */
export interface WatchData {
  anime_id: number;
  episode: number;
  translation?: string;
  time: number;
  agent: "Desktop App";
  anime_title: string;
}

/** The body of the saved-position request. */
export interface ProgressSave {
  anime_id: number;
  number: number;
  translation?: string;
  time: number;
  duration: number | null;
}
