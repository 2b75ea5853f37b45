import { describe, expect, it, vi } from "vitest";
import { Fragment, LevelKey } from "hls.js";
import { isKeyedSegment, keyAwareSegmentLoader, type LoaderClass, type SegmentLoadConfig } from "./segmentLoader";

/** A segment as the library's playlist parser makes it, with the playlist's key tag when there is one. */
function librarySegment(type: "main" | "audio", method: string | null): Fragment {
  const segment = new Fragment(type as never, "https://cdn.test/index.m3u8");
  segment.sn = 3;
  if (method !== null) {
    const iv = method === "NONE" ? null : new Uint8Array(16);
    const key = new LevelKey(method, method === "NONE" ? "" : "https://cdn.test/key", "identity", [1], iv);
    segment.levelkeys = { identity: key };
  }
  return segment;
}

describe("isKeyedSegment", () => {
  it.each([
    // Real segments of the main stream and of an audio rendition.
    { what: "a main segment under AES-128", segment: librarySegment("main", "AES-128"), keyed: true },
    { what: "an audio segment under AES-128", segment: librarySegment("audio", "AES-128"), keyed: true },
    { what: "a main segment under SAMPLE-AES", segment: librarySegment("main", "SAMPLE-AES"), keyed: true },
    { what: "a main segment without a key tag", segment: librarySegment("main", null), keyed: false },
    { what: "an audio segment without a key tag", segment: librarySegment("audio", null), keyed: false },
    { what: "a segment after METHOD=NONE", segment: librarySegment("main", "NONE"), keyed: false },
    // What a loader may be handed besides.
    { what: "a record with only a key method", segment: { decryptdata: { method: "AES-128" } }, keyed: true },
    { what: "a record with the method NONE", segment: { encrypted: false, decryptdata: { method: "NONE" } }, keyed: false },
    { what: "no segment", segment: undefined, keyed: false },
    { what: "a text", segment: "segment0.ts", keyed: false },
  ])("$what: keyed $keyed", ({ segment, keyed }) => {
    expect(isKeyedSegment(segment)).toBe(keyed);
  });
});

describe("keyAwareSegmentLoader", () => {
  class Streaming {
    static made: Streaming[] = [];
    readonly loads: [unknown, SegmentLoadConfig, unknown][] = [];
    constructor(readonly config: unknown) {
      Streaming.made.push(this);
    }
    load(context: unknown, config: SegmentLoadConfig, callbacks: unknown) {
      this.loads.push([context, config, callbacks]);
    }
    abort = vi.fn();
  }

  it("hands a keyed segment on whole and streams a clear one, each decided alone, whatever came before", () => {
    const Loader = keyAwareSegmentLoader(Streaming as unknown as LoaderClass);
    const engineConfig = { progressive: true };
    const loader = new Loader(engineConfig as never) as unknown as Streaming;
    expect(loader).toBeInstanceOf(Streaming);
    expect(loader.config).toBe(engineConfig);

    const order = [
      librarySegment("main", "AES-128"),
      librarySegment("main", null),
      librarySegment("main", "AES-128"),
      librarySegment("audio", "AES-128"),
      librarySegment("audio", null),
    ];
    const callbacks = { onSuccess() {} };
    for (const frag of order) loader.load({ frag }, { highWaterMark: 131072 }, callbacks);

    expect(loader.loads.map(([, config]) => config.highWaterMark)).toEqual([
      Number.POSITIVE_INFINITY,
      131072,
      Number.POSITIVE_INFINITY,
      Number.POSITIVE_INFINITY,
      131072,
    ]);
    // The library's own context and callbacks go through untouched.
    expect(loader.loads.every(([context, , handed], i) => (context as { frag: unknown }).frag === order[i] && handed === callbacks)).toBe(true);
    // Everything else is the streaming loader's.
    loader.abort();
    expect(loader.abort).toHaveBeenCalled();
  });
});
