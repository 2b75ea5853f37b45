import { beforeEach, describe, expect, it, vi } from "vitest";
import { watchSeekStalls } from "./seekStallWatchdog";

/** A video whose seeks announce themselves but complete only when the test says so. */
function stallingVideo() {
  const video = document.createElement("video");
  let position = 0;
  const applied: number[] = [];
  vi.spyOn(video, "currentTime", "get").mockImplementation(() => position);
  vi.spyOn(video, "currentTime", "set").mockImplementation((value: number) => {
    position = value;
    applied.push(value);
    video.dispatchEvent(new Event("seeking"));
  });
  const seek = (value: number) => {
    video.currentTime = value;
    applied.length = 0;
  };
  return { video, applied, seek, complete: () => video.dispatchEvent(new Event("seeked")) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("watchSeekStalls", () => {
  it("applies a stalled seek's target again every second, three times at most", () => {
    const { video, applied, seek } = stallingVideo();
    watchSeekStalls(video);
    seek(3);

    vi.advanceTimersByTime(999);
    expect(applied).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(applied).toEqual([3]);
    vi.advanceTimersByTime(10_000);
    expect(applied).toEqual([3, 3, 3]);
  });

  it("leaves a seek alone once it completes, and follows only the most recent one", () => {
    const { video, applied, seek, complete } = stallingVideo();
    watchSeekStalls(video);
    seek(3);
    vi.advanceTimersByTime(500);
    complete();
    vi.advanceTimersByTime(5_000);
    expect(applied).toEqual([]);

    seek(10);
    vi.advanceTimersByTime(600);
    seek(20);
    vi.advanceTimersByTime(999);
    expect(applied).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(applied).toEqual([20]);
    complete();
    vi.advanceTimersByTime(5_000);
    expect(applied).toEqual([20]);
  });

  it("forgets the seek on a new start and stops watching when the page closes", () => {
    const { video, applied, seek } = stallingVideo();
    const watchdog = watchSeekStalls(video);
    seek(3);
    watchdog.cancel();
    vi.advanceTimersByTime(5_000);
    expect(applied).toEqual([]);

    watchdog.dispose();
    seek(7);
    vi.advanceTimersByTime(5_000);
    expect(applied).toEqual([]);
  });
});
