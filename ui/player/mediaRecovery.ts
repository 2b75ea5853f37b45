// How often one source may go through the library's media recovery. A source
// whose media cannot be decoded at all (a key that is no key: a web page, or a
// key of the wrong length) fails again after each recovery; unbounded, that
// is a loop that loads the same segments again and again behind a spinner.
// A recovery that lets playback move on has worked, so the count starts again
// once a new frame has played.

/** Recoveries one source may have in a row without a new frame played between them. */
export const MAX_MEDIA_RECOVERIES = 3;

export interface MediaRecoveryBound {
  /**
   * A fatal media error at the video's position: true when one more recovery
   * may be tried, false when the source has had its share.
   */
  mayRecover(position: number): boolean;
  /** The video played on to this position. */
  played(position: number): void;
  /** Another source starts: it has its full share. */
  reset(): void;
}

export function createMediaRecoveryBound(limit = MAX_MEDIA_RECOVERIES): MediaRecoveryBound {
  let recoveries = 0;
  /** Where the video was at the last recovery; playing beyond it is a new frame. */
  let recoveredAt = Number.NaN;

  return {
    mayRecover(position) {
      if (recoveries >= limit) return false;
      recoveries += 1;
      recoveredAt = position;
      return true;
    },
    played(position) {
      if (recoveries > 0 && position > recoveredAt) {
        recoveries = 0;
        recoveredAt = Number.NaN;
      }
    },
    reset() {
      recoveries = 0;
      recoveredAt = Number.NaN;
    },
  };
}

/** What the library reports of a key it has loaded. */
interface KeyLoaded {
  readonly keyInfo?: { readonly decryptdata?: { readonly method?: unknown; readonly key?: unknown } | null } | null;
}

/** An AES-128 key is 16 bytes: anything else (a web page, a key of another length) can decrypt nothing. */
export const AES_128_KEY_BYTES = 16;

/**
 * True when a loaded AES-128 key cannot be one. Such a source fails at every
 * segment, some of which the library reports only as skipped media, so the
 * start would wait for ever.
 */
export function isBrokenKey(loaded: unknown): boolean {
  if (typeof loaded !== "object" || loaded === null) return false;
  const decryptdata = (loaded as KeyLoaded).keyInfo?.decryptdata;
  const key = decryptdata?.key;
  if (decryptdata?.method !== "AES-128" || !ArrayBuffer.isView(key)) return false;
  return key.byteLength !== AES_128_KEY_BYTES;
}
