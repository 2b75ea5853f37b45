import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { HIDE_TICK_MS, useHideTimer } from "./useHideTimer";

beforeEach(() => {
  vi.useFakeTimers();
  return () => vi.useRealTimers();
});

function started(paused: boolean) {
  const playbackRef = { current: { paused } };
  const view = renderHook(() => useHideTimer(playbackRef));
  act(() => view.result.current.startHideTimer());
  return { ...view, playbackRef };
}

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("the controls' fade", () => {
  // Four hundredths of the level go per 10 ms tick: the layer stays opaque
  // for 2,250 ms (every opacity from 1 up draws the same), then fades to
  // nothing over 250 ms.
  test.each([
    { after: 0, opacity: 10 },
    { after: 2_240, opacity: 10 },
    { after: 2_250, opacity: 1 },
    { after: 2_260, opacity: 0.96 },
    { after: 2_400, opacity: 0.4 },
    { after: 2_490, opacity: 0.04 },
    { after: 2_500, opacity: 0 },
    { after: 60_000, opacity: 0 },
  ])("while playing, $after ms after the start the opacity is $opacity", ({ after, opacity }) => {
    const { result } = started(false);
    advance(after);
    expect(result.current.uiOpacity).toBeCloseTo(opacity, 10);
  });

  // A busy page fires the timer late. The level follows the page's clock,
  // not the number of ticks: counting ticks would keep the controls up for
  // as long as the page was busy.
  describe("when the timer fires late", () => {
    function pageClock(now: (fakeNow: number) => number) {
      const fakeNow = performance.now.bind(performance);
      vi.spyOn(performance, "now").mockImplementation(() => now(fakeNow()));
    }

    // Every 10 ms tick comes 13 ms of the page's time after the last one.
    test.each([
      { ticks: 173, opacity: 10 }, // 2,249 ms of the page's time
      { ticks: 174, opacity: 0.96 }, // 2,262 ms
      { ticks: 181, opacity: 0.59 }, // 2,353 ms
      { ticks: 193, opacity: 0 }, // 2,509 ms, where 250 ticks would count 2,500
    ])("a clock 1.3 times the ticks' pace: after $ticks ticks the opacity is $opacity", ({ ticks, opacity }) => {
      pageClock((t) => t * 1.3);
      const { result } = started(false);
      advance(ticks * HIDE_TICK_MS);
      expect(result.current.uiOpacity).toBeCloseTo(opacity, 10);
    });

    test("after a stall of seconds without a tick, the first tick hides the controls", () => {
      let stalled = 0;
      pageClock((t) => t + stalled);
      const { result } = started(false);
      advance(1_000);
      expect(result.current.uiOpacity).toBe(10);
      stalled = 3_000;
      advance(HIDE_TICK_MS);
      expect(result.current.uiOpacity).toBe(0);
    });

    test("while paused the late ticks hold the controls, and the fade counts from the resume", () => {
      let stalled = 0;
      pageClock((t) => t + stalled);
      const { result, playbackRef } = started(true);
      stalled = 5_000;
      advance(HIDE_TICK_MS);
      expect(result.current.uiOpacity).toBe(10);
      playbackRef.current.paused = false;
      stalled = 7_230;
      advance(HIDE_TICK_MS);
      expect(result.current.uiOpacity).toBe(10);
      stalled = 7_500;
      advance(HIDE_TICK_MS);
      expect(result.current.uiOpacity).toBe(0);
    });
  });

  test("holds the controls in full while paused, and fades from the moment playback resumes", () => {
    const { result, playbackRef } = started(true);
    advance(10_000);
    expect(result.current.uiOpacity).toBe(10);
    playbackRef.current.paused = false;
    advance(2_240);
    expect(result.current.uiOpacity).toBe(10);
    advance(260);
    expect(result.current.uiOpacity).toBe(0);
  });

  test("showing the controls restores them and starts their time afresh", () => {
    const { result } = started(false);
    advance(2_500);
    expect(result.current.uiOpacity).toBe(0);
    act(() => result.current.showControls());
    expect(result.current.uiOpacity).toBe(10);
    advance(2_499);
    expect(result.current.uiOpacity).toBeGreaterThan(0);
    advance(HIDE_TICK_MS);
    expect(result.current.uiOpacity).toBe(0);
  });

  test("a second start keeps the one clock, and closing stops it", () => {
    const { result, unmount } = started(false);
    advance(1_000);
    act(() => result.current.startHideTimer());
    expect(vi.getTimerCount()).toBe(1);
    // The running clock kept its start: a restart would have pushed the fade back by 1,000 ms.
    advance(1_500);
    expect(result.current.uiOpacity).toBe(0);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("renders only when the picture changes, not on every tick", () => {
    const playbackRef = { current: { paused: false } };
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useHideTimer(playbackRef);
    });
    act(() => result.current.startHideTimer());
    const before = renders;
    // Tick by tick, so that no render hides in a batch.
    for (let tick = 0; tick < 224; tick += 1) advance(HIDE_TICK_MS);
    expect(renders).toBe(before);
    for (let tick = 0; tick < 26; tick += 1) advance(HIDE_TICK_MS);
    // One step from full to 1, then 1 → 0 in steps of 0.04.
    expect(renders - before).toBe(26);
    expect(result.current.uiOpacity).toBe(0);
  });
});
