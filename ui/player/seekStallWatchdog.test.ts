import { beforeEach, describe, expect, it, vi } from "vitest";
import { SEEK_STALL_GIVE_UP_MS, watchSeekStalls } from "./seekStallWatchdog";

/**
 * A video whose seeks announce themselves but complete only when the test
 * says so, and whose data (readyState) the test sets.
 */
function stallingVideo() {
  const video = document.createElement("video");
  let position = 0;
  let readyState = 1;
  const applied: number[] = [];
  vi.spyOn(video, "currentTime", "get").mockImplementation(() => position);
  vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => {
    position = value;
    applied.push(value);
    video.dispatchEvent(new Event("seeking"));
  });
  vi.spyOn(video, "readyState", "get").mockImplementation(() => readyState);
  const seek = (value: number) => {
    video.currentTime = value;
    applied.length = 0;
  };
  const reloads: number[] = [];
  const watchdog = watchSeekStalls(video, (target) => reloads.push(target));
  return {
    video,
    applied,
    reloads,
    watchdog,
    seek,
    setReadyState: (value: number) => (readyState = value),
    seeked: () => video.dispatchEvent(new Event("seeked")),
  };
}

/** Times (ms after the seek) at which the watchdog applied the target again or reloaded. */
function timeline(video: ReturnType<typeof stallingVideo>, until: number) {
  const events: string[] = [];
  let seen = 0;
  let reloads = video.reloads.length;
  for (let at = 100; at <= until; at += 100) {
    vi.advanceTimersByTime(100);
    while (seen < video.applied.length) events.push(`${at} seek ${video.applied[seen++]}`);
    while (reloads < video.reloads.length) events.push(`${at} reload ${video.reloads[reloads++]}`);
  }
  return events;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("watchSeekStalls", () => {
  it("applies a stalled seek again with growing pauses, then reloads the source at the target once", () => {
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

    // The reloaded start's own seek stalls as well: applied again, never reloaded twice.
    video.seek(3);
    expect(timeline(video, 30_000).filter((event) => event.includes("reload"))).toEqual([]);
    expect(video.applied).toHaveLength(4);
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
    expect(video.applied).toEqual([8]);
    video.setReadyState(2);
    vi.advanceTimersByTime(20_000);
    expect(video.applied).toEqual([8]);
    expect(video.reloads).toEqual([]);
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

    video.seek(6);
    video.watchdog.cancel();
    vi.advanceTimersByTime(30_000);
    expect(video.applied).toEqual([]);

    video.watchdog.dispose();
    video.seek(7);
    vi.advanceTimersByTime(30_000);
    expect(video.applied).toEqual([]);
    expect(video.reloads).toEqual([3, 4]);
  });
});
