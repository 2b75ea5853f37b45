import { beforeEach, describe, expect, it, vi } from "vitest";
import { SEEK_STALL_GIVE_UP_MS, watchSeekStalls } from "./seekStallWatchdog";

/**
 * A video whose seeks complete only when the test says so, and whose data
 * (readyState) the test sets. The user's seeks announce themselves
 * ("seeking"); any other set does only when `announceOthers` is true, as a
 * repeated seek of a stalled stream sometimes does not.
 */
function stallingVideo({ announceOthers = true, readyState: initial = 1 } = {}) {
  const video = document.createElement("video");
  let position = 0;
  let readyState = initial;
  let byUser = false;
  const positions: number[] = [];
  vi.spyOn(video, "currentTime", "get").mockImplementation(() => position);
  vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => {
    position = value;
    positions.push(value);
    if (byUser || announceOthers) video.dispatchEvent(new Event("seeking"));
  });
  vi.spyOn(video, "readyState", "get").mockImplementation(() => readyState);
  const seek = (value: number) => {
    byUser = true;
    video.currentTime = value;
    byUser = false;
  };
  const reloads: number[] = [];
  const giveUps: number[] = [];
  const watchdog = watchSeekStalls(video, {
    reloadAt: (target) => reloads.push(target),
    giveUp: (target) => giveUps.push(target),
  });
  return {
    video,
    positions,
    reloads,
    giveUps,
    watchdog,
    seek,
    setReadyState: (value: number) => (readyState = value),
    seeked: () => video.dispatchEvent(new Event("seeked")),
  };
}

/** What the watchdog did, in ms after the first step: seeks of its own, reloads and give-ups. */
function timeline(video: ReturnType<typeof stallingVideo>, until: number) {
  const events: string[] = [];
  let [positions, reloads, giveUps] = [video.positions.length, video.reloads.length, video.giveUps.length];
  for (let at = 100; at <= until; at += 100) {
    vi.advanceTimersByTime(100);
    while (positions < video.positions.length) events.push(`${at} seek ${video.positions[positions++]}`);
    while (reloads < video.reloads.length) events.push(`${at} reload ${video.reloads[reloads++]}`);
    while (giveUps < video.giveUps.length) events.push(`${at} give up ${video.giveUps[giveUps++]}`);
  }
  return events;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("watchSeekStalls", () => {
  it("applies a stalled seek again with growing pauses, reloads the source at the target once, then gives the start up", () => {
    const video = stallingVideo();
    video.seek(3);
    expect(timeline(video, 30_000)).toEqual([
      "1000 seek 3",
      "2000 seek 3",
      "4000 seek 3",
      "7000 seek 3",
      `${SEEK_STALL_GIVE_UP_MS} reload 3`,
    ]);
    expect(SEEK_STALL_GIVE_UP_MS).toBe(10_000);

    // The reloaded start's own seek stalls as well: applied again, then the start ends, without a second reload.
    video.seek(3);
    expect(timeline(video, 30_000)).toEqual(["1000 seek 3", "2000 seek 3", "4000 seek 3", "7000 seek 3", "10000 give up 3"]);
  });

  it.each([
    ["a seeked event with nothing to show", 1, ["1000 seek 5", "2000 seek 5", "4000 seek 5", "7000 seek 5", "10000 reload 5"]],
    ["a seeked event with a frame to show", 2, []],
    ["a seeked event with enough data to play", 4, []],
  ])("%s at 500 ms", (_name, readyState, expected) => {
    const video = stallingVideo();
    video.seek(5);
    vi.advanceTimersByTime(500);
    video.setReadyState(readyState);
    video.seeked();
    // Both the watchdog's own timeline and its decisions are measured from the seek.
    expect(timeline(video, 20_000).map((event) => event.replace(/^\d+/, (at) => String(Number(at) + 500)))).toEqual(expected);
  });

  it("stops once the video has data, even without a seeked event", () => {
    const video = stallingVideo();
    video.seek(8);
    vi.advanceTimersByTime(1_500);
    expect(video.positions).toEqual([8, 8]);
    video.setReadyState(2);
    vi.advanceTimersByTime(20_000);
    expect(video.positions).toEqual([8, 8]);
    expect(video.reloads).toEqual([]);
  });

  // Every position set on the video, the user's and the watchdog's, up to 2.5 s, and the target of the one reload.
  it.each([
    ["repeated seeks that announce themselves", true],
    // A repeated seek of a stalled stream may announce nothing: the user's
    // next seek is still the user's, and the old position never comes back.
    ["repeated seeks that announce nothing", false],
  ])("follows the user's next seek elsewhere, with %s", (_name, announceOthers) => {
    const video = stallingVideo({ announceOthers });
    video.seek(3);
    vi.advanceTimersByTime(1_500);
    video.seek(40);
    vi.advanceTimersByTime(1_000);
    expect(video.positions).toEqual([3, 3, 40, 40]);
    vi.advanceTimersByTime(20_000);
    expect(video.reloads).toEqual([40]);
  });

  it("follows only the most recent seek", () => {
    const video = stallingVideo();
    video.seek(10);
    vi.advanceTimersByTime(600);
    video.seek(20);
    expect(timeline(video, 1_000)).toEqual(["1000 seek 20"]);
    vi.advanceTimersByTime(20_000);
    expect(video.reloads).toEqual([20]);
  });

  it("forgets the seek and its reload on a new start, and stops watching when the page closes", () => {
    const video = stallingVideo();
    video.seek(3);
    vi.advanceTimersByTime(SEEK_STALL_GIVE_UP_MS);
    expect(video.reloads).toEqual([3]);

    // A new source may use its own reload.
    video.watchdog.cancel();
    video.seek(4);
    vi.advanceTimersByTime(SEEK_STALL_GIVE_UP_MS);
    expect(video.reloads).toEqual([3, 4]);
    expect(video.giveUps).toEqual([]);

    video.seek(6);
    video.watchdog.cancel();
    vi.advanceTimersByTime(30_000);
    expect(video.positions).toEqual([3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 6]);

    video.watchdog.dispose();
    video.seek(7);
    vi.advanceTimersByTime(30_000);
    expect(video.positions.at(-1)).toBe(7);
    expect(video.reloads).toEqual([3, 4]);
    expect(video.giveUps).toEqual([]);
  });
});
