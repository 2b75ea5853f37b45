// How hls.js fetches each media segment, decided for that segment alone.
// Segments are streamed (handed on in pieces as they arrive), except those
// that carry a key: hls.js 1.5 decrypts an AES-128 segment wrongly when it
// comes in more than one piece (TS packets that do not start where they
// should, parsing errors, gaps it jumps over, failed media), while a whole one
// decrypts cleanly. The choice follows the segment's own key, so it holds for
// the main stream and an audio rendition alike, and across level switches in
// any direction.

/** The part of the library's segment record this reads. */
interface SegmentKeys {
  readonly encrypted?: unknown;
  readonly decryptdata?: { readonly method?: unknown } | null;
}

/** True when the segment is to be decrypted (any key method but "NONE"). */
export function isKeyedSegment(segment: unknown): boolean {
  if (typeof segment !== "object" || segment === null) return false;
  const { encrypted, decryptdata } = segment as SegmentKeys;
  if (encrypted === true) return true;
  const method = decryptdata?.method;
  return typeof method === "string" && method !== "NONE";
}

/** What the library hands a loader's `load` that matters here. */
export interface SegmentLoadContext {
  readonly frag?: unknown;
}
export interface SegmentLoadConfig {
  /** The size from which the streaming loader hands on what it has; not finite: once, at the end. */
  highWaterMark?: number;
}

interface Loader {
  load(context: SegmentLoadContext, config: SegmentLoadConfig, callbacks: unknown): void;
}
export type LoaderClass = new (config: never) => Loader;

/**
 * The segment loader: the library's streaming loader, told for a keyed
 * segment to hand it on whole (as the library does with init segments). The
 * segment still goes through the library's progress path, once, so that the
 * engine's other settings stay as they are.
 */
export function keyAwareSegmentLoader(StreamingLoader: LoaderClass): LoaderClass {
  return class KeyAwareSegmentLoader extends StreamingLoader {
    load(context: SegmentLoadContext, config: SegmentLoadConfig, callbacks: unknown): void {
      const whole = isKeyedSegment(context.frag);
      super.load(context, whole ? { ...config, highWaterMark: Number.POSITIVE_INFINITY } : config, callbacks);
    }
  };
}
