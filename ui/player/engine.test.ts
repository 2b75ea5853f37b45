import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPlayback, ENGINE_CONFIG, isMp4Source, type HlsLibrary, type PlaybackHooks } from "./engine";
import { START_HOLD_LIMIT_MS } from "./startHold";
import { FakeHls } from "../test/fakeHls";
import type { PlaybackState } from "./types";

const HLS_A = "https://cdn.test/a/index.m3u8";
const HLS_B = "https://cdn.test/b/index.m3u8?token=1";
const MP4 = "https://cdn.test/clip.mp4?token=abc#t=3";

function setUp() {
  const video = document.createElement("video");
  const play = vi.spyOn(video, "play").mockResolvedValue(undefined);
  vi.spyOn(video, "pause").mockImplementation(() => {});
  vi.spyOn(video, "load").mockImplementation(() => {});
  const state: PlaybackState = {
    video,
    engine: null,
    currentTime: 0,
    duration: 3599,
    paused: true,
    buffering: false,
    bufferTarget: 0,
  };
  const hooks = {
    state,
    Hls: FakeHls as unknown as HlsLibrary,
    publish: vi.fn(),
    setPlayerMessage: vi.fn(),
    setHalt: vi.fn(),
    setVolume: vi.fn(),
    startHideTimer: vi.fn(),
    setAwaitingClick: vi.fn(),
  } satisfies PlaybackHooks;
  return { video, play, state, hooks, playback: createPlayback(hooks) };
}

const engine = (index = 0) => FakeHls.instances[index];
/** The new source's first data has arrived (an HLS start waits for it before it plays). */
const loaded = (video: HTMLVideoElement) => video.dispatchEvent(new Event("loadeddata"));
const fatal = (type: string) => ({ fatal: true, type, details: "x" });

beforeEach(() => {
  FakeHls.instances = [];
  FakeHls.supported = true;
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

describe("startSource", () => {
  it("keeps one engine with its handlers attached once over three starts", async () => {
    const { playback, hooks, video, play, state } = setUp();
    localStorage.setItem("volume", "37.5");

    for (const src of [HLS_A, HLS_B, HLS_A]) {
      expect(playback.startSource(src)).toBe(true);
      loaded(video);
    }

    expect(FakeHls.instances).toHaveLength(1);
    expect(engine().config).toMatchObject(ENGINE_CONFIG);
    expect(engine().listenerCount()).toBe(4);
    // Attached once: loadSource on an attached engine re-attaches by itself.
    expect(engine().log).toEqual([`loadSource ${HLS_A}`, "attachMedia", `loadSource ${HLS_B}`, `loadSource ${HLS_A}`]);
    expect(hooks.setVolume).toHaveBeenCalledWith(37.5);
    expect(hooks.startHideTimer).toHaveBeenCalledTimes(3);
    expect(play).toHaveBeenCalledTimes(3);
    await vi.waitFor(() => expect(state.paused).toBe(false));

    engine().emit(FakeHls.Events.ERROR, fatal(FakeHls.ErrorTypes.MEDIA_ERROR));
    expect(hooks.setPlayerMessage.mock.calls).toEqual([["Произошла ошибка загрузки."]]);
    expect(engine().log.filter((entry) => entry === "recoverMediaError")).toHaveLength(1);

    // The video's handlers are there once as well.
    video.dispatchEvent(new Event("playing"));
    expect(hooks.setPlayerMessage.mock.calls.at(-1)).toEqual([""]);
    expect(hooks.setPlayerMessage).toHaveBeenCalledTimes(2);
  });

  it("replaces an engine that failed fatally in another way, and says the load failed", () => {
    const { playback, hooks, state, video } = setUp();
    playback.startSource(HLS_A);
    hooks.setHalt.mockClear();
    engine().emit(FakeHls.Events.ERROR, fatal("otherError"));

    expect(engine().log.at(-1)).toBe("destroy");
    expect(state.engine).toBeNull();
    expect(hooks.setPlayerMessage.mock.calls).toEqual([["Произошла ошибка загрузки."]]);
    expect(hooks.setHalt.mock.calls).toEqual([["Произошла ошибка загрузки."]]);

    playback.startSource(HLS_B);
    expect(FakeHls.instances).toHaveLength(2);
    expect(engine(1).log).toEqual([`loadSource ${HLS_B}`, "attachMedia"]);
    expect(engine(1).media).toBe(video);
  });

  it("leaves the engine alone after a fatal network error", () => {
    const { playback, hooks } = setUp();
    playback.startSource(HLS_A);
    engine().emit(FakeHls.Events.ERROR, fatal(FakeHls.ErrorTypes.NETWORK_ERROR));
    engine().emit(FakeHls.Events.ERROR, { fatal: false, type: "networkError", details: "fragLoadError" });

    expect(hooks.setPlayerMessage.mock.calls).toEqual([["Произошла ошибка сети."]]);
    expect(engine().log).toEqual([`loadSource ${HLS_A}`, "attachMedia"]);
  });

  it("detaches the engine before an MP4 plays in the video, and attaches it again for HLS", () => {
    const { playback, video, state } = setUp();
    playback.startSource(HLS_A);
    const order: string[] = [];
    vi.spyOn(video, "src", "set").mockImplementation((value: string) => {
      order.push(`${engine().media ? "attached" : "detached"} src=${value}`);
    });

    playback.startSource(MP4);
    expect(engine().log.slice(2)).toEqual(["stopLoad", "detachMedia"]);
    expect(order).toEqual([`detached src=${MP4}`]);

    // A media-error recovery now can no longer bring the HLS stream back.
    playback.startSource(HLS_B);
    expect(engine().log.slice(4)).toEqual([`loadSource ${HLS_B}`, "attachMedia"]);
    expect(state.engine).toBe(engine());
  });

  it("stops, waits 500 ms, flushes through the library, then loads and plays again on a full buffer", () => {
    vi.useFakeTimers();
    const { playback, play, video } = setUp();
    playback.startSource(HLS_A);
    loaded(video);
    play.mockClear();

    engine().emit(FakeHls.Events.ERROR, { fatal: false, type: "mediaError", details: "bufferFullError" });
    expect(engine().log.at(-1)).toBe("stopLoad");
    vi.advanceTimersByTime(499);
    expect(engine().triggered).toEqual([]);

    vi.advanceTimersByTime(1);
    expect(engine().triggered).toEqual([
      [FakeHls.Events.BUFFER_FLUSHING, { startOffset: 0, endOffset: Number.POSITIVE_INFINITY, type: null }],
    ]);
    expect(engine().log.at(-1)).toBe("startLoad");
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("forgets a pending buffer clearing when the page closes", () => {
    vi.useFakeTimers();
    const { playback } = setUp();
    playback.startSource(HLS_A);
    engine().emit(FakeHls.Events.ERROR, { fatal: false, type: "mediaError", details: "bufferFullError" });
    playback.destroy();
    vi.advanceTimersByTime(1000);
    expect(engine().log.slice(-2)).toEqual(["stopLoad", "destroy"]);
    expect(engine().triggered).toEqual([]);
  });

  it.each([
    [undefined, "Видеоматериал не найден. Попробуйте сменить серию или озвучку."],
    ["", "Видеоматериал не найден. Попробуйте сменить серию или озвучку."],
    ["only_auth", "Видеоматериал доступен только для зарегистрированных пользователей."],
  ])("refuses the source %j with its message and starts nothing", (src, message) => {
    const { playback, hooks, play } = setUp();
    expect(playback.startSource(src)).toBe(false);
    expect(hooks.setPlayerMessage.mock.calls).toEqual([[message]]);
    expect(FakeHls.instances).toHaveLength(0);
    expect(play).not.toHaveBeenCalled();
    expect(hooks.startHideTimer).not.toHaveBeenCalled();
  });

  it("loads segments through the streaming loader, told per segment whether to stream, on every engine", () => {
    const { playback } = setUp();
    playback.startSource(HLS_A);
    engine().emit(FakeHls.Events.ERROR, fatal("otherError"));
    playback.startSource(HLS_B);
    for (const made of FakeHls.instances) {
      const SegmentLoader = made.config.fLoader as new (config: unknown) => InstanceType<typeof FakeHls.StreamingLoader>;
      const loader = new SegmentLoader({});
      expect(loader).toBeInstanceOf(FakeHls.StreamingLoader);
      loader.load({ frag: { encrypted: true } }, { highWaterMark: 131072 }, {});
      loader.load({ frag: { encrypted: false } }, { highWaterMark: 131072 }, {});
      expect(loader.loads.map(([, config]) => config)).toEqual([
        { highWaterMark: Number.POSITIVE_INFINITY },
        { highWaterMark: 131072 },
      ]);
      // Streaming stays on for the engine as a whole.
      expect(made.config.progressive).toBe(true);
    }
  });

  it("plays HLS natively only where the library cannot run", () => {
    FakeHls.supported = false;
    const { playback, video } = setUp();
    const canPlay = vi.spyOn(video, "canPlayType").mockReturnValue("maybe");
    playback.startSource(HLS_A);
    expect(canPlay).toHaveBeenCalledWith("application/vnd.apple.mpegurl");
    expect(video.getAttribute("src")).toBe(HLS_A);

    canPlay.mockReturnValue("");
    playback.startSource(HLS_B);
    expect(video.getAttribute("src")).toBe(HLS_A);
    expect(FakeHls.instances).toHaveLength(0);
  });

  it("follows the video and the engine into the playback fields", () => {
    const { playback, hooks, state, video } = setUp();
    playback.startSource(HLS_A);
    engine().emit(FakeHls.Events.FRAG_LOADING, { targetBufferTime: 42.5 });
    expect(state.bufferTarget).toBe(42.5);
    engine().emit(FakeHls.Events.FRAG_LOADING, { targetBufferTime: null });
    expect(state.bufferTarget).toBe(0);

    video.dispatchEvent(new Event("waiting"));
    expect(state.buffering).toBe(true);
    vi.spyOn(video, "currentTime", "get").mockReturnValue(12.25);
    vi.spyOn(video, "duration", "get").mockReturnValue(1440);
    vi.spyOn(video, "paused", "get").mockReturnValue(true);
    video.dispatchEvent(new Event("timeupdate"));
    expect(state).toMatchObject({ currentTime: 12.25, duration: 1440, paused: true, buffering: true });
    video.dispatchEvent(new Event("playing"));
    expect(state.buffering).toBe(false);
    expect(hooks.publish).toHaveBeenCalled();
  });
});

describe("seekTo", () => {
  it("holds a seek made before a new source has data until its first data, and no longer", () => {
    const { playback, video } = setUp();
    const positions: number[] = [];
    vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => void positions.push(value));

    playback.startSource(HLS_A);
    playback.seekTo(30);
    playback.seekTo(35);
    expect(positions).toEqual([]);
    video.dispatchEvent(new Event("loadeddata"));
    expect(positions).toEqual([35]);
    playback.seekTo(40);
    expect(positions).toEqual([35, 40]);

    // A new start forgets what was held for the last one; so does unloading.
    playback.startSource(HLS_B);
    playback.seekTo(5);
    playback.startSource(MP4);
    playback.unload();
    video.dispatchEvent(new Event("loadeddata"));
    expect(positions).toEqual([35, 40]);
  });
});

describe("when a source fails or stalls", () => {
  it.each([
    // The stopped engine's message stays while the video plays out its buffer.
    ["a fatal network error", FakeHls.ErrorTypes.NETWORK_ERROR, ["Произошла ошибка сети."], ["Произошла ошибка сети."]],
    // A recovered engine plays again: its message goes.
    ["a fatal media error", FakeHls.ErrorTypes.MEDIA_ERROR, ["Произошла ошибка загрузки.", ""], []],
  ])("after %s the playing event clears only a message of a source that plays", (_name, type, messages, halts) => {
    const { playback, hooks, video } = setUp();
    playback.startSource(HLS_A);
    hooks.setHalt.mockClear();
    engine().emit(FakeHls.Events.ERROR, fatal(type));
    video.dispatchEvent(new Event("playing"));
    expect(hooks.setPlayerMessage.mock.calls.map(([text]) => text)).toEqual(messages);
    expect(hooks.setHalt.mock.calls.map(([text]) => text)).toEqual(halts);

    // Another quality starts: its own playing event clears messages again.
    playback.startSource(HLS_B);
    expect(hooks.setHalt.mock.calls.at(-1)).toEqual([null]);
    video.dispatchEvent(new Event("playing"));
    expect(hooks.setPlayerMessage.mock.calls.at(-1)).toEqual([""]);
  });

  it("has data only between a source's first data and the next start or unload", () => {
    const { playback, video } = setUp();
    expect(playback.hasData()).toBe(false);
    playback.startSource(HLS_A);
    expect(playback.hasData()).toBe(false);
    video.dispatchEvent(new Event("loadeddata"));
    expect(playback.hasData()).toBe(true);
    playback.startSource(MP4);
    expect(playback.hasData()).toBe(false);
    video.dispatchEvent(new Event("loadeddata"));
    playback.unload();
    expect(playback.hasData()).toBe(false);
    video.dispatchEvent(new Event("loadeddata"));
    expect(playback.hasData()).toBe(false);
  });

  it("loads the source afresh once a seek has stalled for 10 s, and ends a start whose fresh seek stalls too as a failed load", () => {
    vi.useFakeTimers();
    const { playback, video, hooks } = setUp();
    let position = 0;
    let readyState = 1;
    vi.spyOn(video, "readyState", "get").mockImplementation(() => readyState);
    vi.spyOn(video, "currentTime", "get").mockImplementation(() => position);
    vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => {
      position = value;
      video.dispatchEvent(new Event("seeking"));
    });
    playback.startSource(HLS_A);
    playback.seekTo(12);
    video.dispatchEvent(new Event("loadeddata"));
    expect(position).toBe(12);

    vi.advanceTimersByTime(9_999);
    expect(engine().log).toEqual([`loadSource ${HLS_A}`, "attachMedia"]);
    vi.advanceTimersByTime(1);
    expect(engine().log).toEqual([`loadSource ${HLS_A}`, "attachMedia", `loadSource ${HLS_A}`]);
    expect(playback.hasData()).toBe(false);
    // The fresh load's first data takes the video back to the target.
    position = 0;
    video.dispatchEvent(new Event("loadeddata"));
    expect(position).toBe(12);

    // That seek never completes either: the spinner does not turn for ever.
    hooks.setHalt.mockClear();
    vi.advanceTimersByTime(9_999);
    expect(hooks.setHalt).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(hooks.setHalt.mock.calls).toEqual([["Произошла ошибка загрузки."]]);
    expect(hooks.setPlayerMessage).toHaveBeenLastCalledWith("Произошла ошибка загрузки.");
    expect(engine().log.at(-1)).toBe("stopLoad");
    // The video plays out nothing that would clear the message.
    video.dispatchEvent(new Event("playing"));
    expect(hooks.setPlayerMessage).toHaveBeenLastCalledWith("Произошла ошибка загрузки.");

    // Another episode, translation or quality starts afresh, with its own reload.
    readyState = 1;
    playback.startSource(HLS_B);
    expect(hooks.setHalt).toHaveBeenLastCalledWith(null);
    video.currentTime = 20;
    vi.advanceTimersByTime(10_000);
    expect(engine().log.at(-1)).toBe(`loadSource ${HLS_B}`);
  });
});

describe("media recovery of one source", () => {
  const MESSAGE = "Произошла ошибка загрузки.";
  // Steps: "error" (a fatal media error), "play N" (a time update at N s while
  // playing), "seek N" (a time update at N s while seeking), "start" (another
  // source starts).
  it.each([
    { what: "three errors in a row are recovered", steps: "error error error", recoveries: 3, ended: false },
    { what: "a fourth error in a row ends the start", steps: "error error error error", recoveries: 3, ended: true },
    { what: "nothing follows the end", steps: "error error error error error", recoveries: 3, ended: true },
    {
      what: "a new frame played between errors starts the count again",
      steps: "error error play 0.5 error error error",
      recoveries: 5,
      ended: false,
    },
    {
      what: "time updates at the same position are no new frame",
      steps: "error error play 0 error error",
      recoveries: 3,
      ended: true,
    },
    { what: "a seek is no new frame", steps: "error error seek 20 error error", recoveries: 3, ended: true },
    {
      what: "another source has its full share, also after an end",
      steps: "error error error error start error error error",
      recoveries: 6,
      ended: false,
    },
  ])("$what", ({ steps, recoveries, ended }) => {
    const { playback, hooks, video, state } = setUp();
    let position = 0;
    let seeking = false;
    vi.spyOn(video, "currentTime", "get").mockImplementation(() => position);
    vi.spyOn(video, "seeking", "get").mockImplementation(() => seeking);
    playback.startSource(HLS_A);
    const words = steps.split(" ");
    for (let i = 0; i < words.length; i += 1) {
      const word = words[i];
      if (word === "error") {
        engine().emit(FakeHls.Events.ERROR, fatal(FakeHls.ErrorTypes.MEDIA_ERROR));
      } else if (word === "start") {
        playback.startSource(HLS_B);
        expect(hooks.setHalt).toHaveBeenLastCalledWith(null);
      } else {
        position = Number(words[(i += 1)]);
        seeking = word === "seek";
        video.dispatchEvent(new Event("timeupdate"));
      }
    }
    expect(engine().log.filter((entry) => entry === "recoverMediaError")).toHaveLength(recoveries);
    if (ended) {
      // Stopped, without a spinner, the message shown; nothing loads any more.
      expect(hooks.setHalt).toHaveBeenLastCalledWith(MESSAGE);
      expect(hooks.setPlayerMessage).toHaveBeenLastCalledWith(MESSAGE);
      expect(engine().log.at(-1)).toBe("stopLoad");
      expect(engine().log.filter((entry) => entry === "stopLoad")).toHaveLength(1);
      expect(state.buffering).toBe(false);
      // The video plays out what it had: the message stays.
      video.dispatchEvent(new Event("playing"));
      expect(hooks.setPlayerMessage).toHaveBeenLastCalledWith(MESSAGE);
    } else {
      expect(hooks.setHalt).toHaveBeenLastCalledWith(null);
      expect(engine().log.at(-1)).toBe("recoverMediaError");
    }
  });
});

describe("a loaded key", () => {
  const keyLoaded = (bytes: number) => ({ keyInfo: { decryptdata: { method: "AES-128", key: new Uint8Array(bytes) } } });

  it("that cannot be an AES-128 key ends the start at once; a right one and the next start go on", () => {
    const { playback, hooks } = setUp();
    playback.startSource(HLS_A);
    engine().emit(FakeHls.Events.KEY_LOADED, keyLoaded(16));
    expect(hooks.setHalt).toHaveBeenLastCalledWith(null);
    expect(engine().log).toEqual([`loadSource ${HLS_A}`, "attachMedia"]);

    engine().emit(FakeHls.Events.KEY_LOADED, keyLoaded(32));
    expect(hooks.setHalt).toHaveBeenLastCalledWith("Произошла ошибка загрузки.");
    expect(hooks.setPlayerMessage).toHaveBeenLastCalledWith("Произошла ошибка загрузки.");
    expect(engine().log.at(-1)).toBe("stopLoad");
    // The errors that follow change nothing: no recovery loads it again.
    engine().emit(FakeHls.Events.ERROR, fatal(FakeHls.ErrorTypes.MEDIA_ERROR));
    engine().emit(FakeHls.Events.KEY_LOADED, keyLoaded(8));
    expect(engine().log.filter((entry) => entry === "recoverMediaError" || entry === "stopLoad")).toEqual(["stopLoad"]);

    playback.startSource(HLS_B);
    expect(hooks.setHalt).toHaveBeenLastCalledWith(null);
    engine().emit(FakeHls.Events.ERROR, fatal(FakeHls.ErrorTypes.MEDIA_ERROR));
    expect(engine().log.at(-1)).toBe("recoverMediaError");
  });
});

describe("an HLS start, held until its first data", () => {
  // No seek and no play request reach a new stream before the web view's
  // media pipeline has prerolled it, which its first data tells.
  it("asks for play only at the first data, after taking the position asked for meanwhile", () => {
    vi.useFakeTimers();
    const { playback, video, play } = setUp();
    const order: string[] = [];
    vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => void order.push(`seek ${value}`));
    play.mockImplementation(async () => void order.push("play"));

    playback.startSource(HLS_A);
    engine().emit(FakeHls.Events.MEDIA_ATTACHED, {});
    playback.seekTo(4);
    video.dispatchEvent(new Event("loadedmetadata"));
    vi.advanceTimersByTime(START_HOLD_LIMIT_MS - 1);
    expect(order).toEqual([]);
    loaded(video);
    expect(order).toEqual(["seek 4", "play"]);
    expect(playback.hasData()).toBe(true);

    // Let go: seeks and play requests go through at once.
    playback.seekTo(10);
    vi.advanceTimersByTime(START_HOLD_LIMIT_MS);
    expect(order).toEqual(["seek 4", "play", "seek 10"]);
  });

  it("goes on as an unheld start once the data has not come within the limit after the metadata", () => {
    vi.useFakeTimers();
    const { playback, video, play } = setUp();
    const positions: number[] = [];
    vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => void positions.push(value));
    playback.startSource(HLS_A);
    playback.seekTo(4);
    // A slow playlist: the limit counts from the metadata.
    vi.advanceTimersByTime(3 * START_HOLD_LIMIT_MS);
    expect(play).not.toHaveBeenCalled();
    video.dispatchEvent(new Event("loadedmetadata"));
    vi.advanceTimersByTime(START_HOLD_LIMIT_MS - 1);
    expect(play).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(play).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalled();
    // The position waits for the first data, as on an unheld start.
    expect(positions).toEqual([]);
    loaded(video);
    expect(positions).toEqual([4]);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("plays once let go only when the clicks on play or pause during the hold say so", () => {
    const { playback, video, play } = setUp();
    playback.startSource(HLS_A);
    expect(playback.togglePlayOfHeldStart()).toBe(true);
    // Paused: also the video's own autoplay is told so.
    expect(video.pause).toHaveBeenCalled();
    loaded(video);
    expect(play).not.toHaveBeenCalled();
    // Nothing is held any more: the click is the page's own business.
    expect(playback.togglePlayOfHeldStart()).toBe(false);

    playback.startSource(HLS_B);
    playback.togglePlayOfHeldStart();
    playback.togglePlayOfHeldStart();
    loaded(video);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("is forgotten by a new start, an unload and the page's end; an MP4 file is not held", () => {
    vi.useFakeTimers();
    const { playback, video, play } = setUp();
    playback.startSource(HLS_A);
    playback.unload();
    loaded(video);
    expect(play).not.toHaveBeenCalled();

    playback.startSource(HLS_A);
    playback.startSource(MP4);
    expect(play).toHaveBeenCalledTimes(1);
    loaded(video);
    expect(play).toHaveBeenCalledTimes(1);

    playback.startSource(HLS_B);
    video.dispatchEvent(new Event("loadedmetadata"));
    playback.destroy();
    vi.advanceTimersByTime(START_HOLD_LIMIT_MS);
    loaded(video);
    expect(play).toHaveBeenCalledTimes(1);
  });
});

describe("a refused play request", () => {
  const refusal = (name: string) => Object.assign(new Error(name), { name });

  it.each([
    // A real refusal: the video waits for a click, without a spinner or "Загрузка...".
    ["NotAllowedError", [true], [""]],
    // A newer source interrupted the request: nothing to show.
    ["AbortError", [], []],
  ])("%s", async (name, awaiting, messages) => {
    const { playback, video, play, hooks, state } = setUp();
    play.mockRejectedValue(refusal(name));
    vi.spyOn(video, "duration", "get").mockReturnValue(30);
    playback.startSource(HLS_A);
    state.buffering = true;
    loaded(video);
    await vi.waitFor(() => expect(play).toHaveBeenCalled());
    await Promise.resolve();
    await Promise.resolve();
    expect(hooks.setAwaitingClick.mock.calls.map(([value]) => value)).toEqual(awaiting);
    expect(hooks.setPlayerMessage.mock.calls.map(([text]) => text)).toEqual(messages);
    if (awaiting.length) expect(state).toMatchObject({ buffering: false, duration: 30, paused: true });
  });

  it("of a source that has since been replaced ends nothing; playing or a new start ends the wait", async () => {
    const { playback, video, play, hooks } = setUp();
    let refuse: (error: Error) => void = () => {};
    play.mockImplementationOnce(() => new Promise((_, reject) => (refuse = reject)));
    playback.startSource(HLS_A);
    loaded(video);
    playback.startSource(HLS_B);
    refuse(refusal("NotAllowedError"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(hooks.setAwaitingClick).not.toHaveBeenCalled();

    play.mockRejectedValue(refusal("NotAllowedError"));
    playback.startSource(HLS_A);
    loaded(video);
    await vi.waitFor(() => expect(hooks.setAwaitingClick).toHaveBeenLastCalledWith(true));
    video.dispatchEvent(new Event("playing"));
    expect(hooks.setAwaitingClick).toHaveBeenLastCalledWith(false);
  });
});

describe("isMp4Source", () => {
  it.each([
    ["https://cdn.test/clip.mp4", true],
    ["https://cdn.test/clip.mp4?token=a.m3u8", true],
    ["https://cdn.test/clip.mp4#x", true],
    ["https://cdn.test/index.m3u8", false],
    ["https://cdn.test/index.m3u8?f=clip.mp4", false],
  ])("%s is an MP4: %s", (src, expected) => {
    expect(isMp4Source(src)).toBe(expected);
  });
});
