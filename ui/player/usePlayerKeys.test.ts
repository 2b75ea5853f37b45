import { fireEvent, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { usePlayerKeys, type PlayerKeyActions } from "./usePlayerKeys";

function actionsAt(currentTime: number, fullscreen = false): PlayerKeyActions {
  return {
    playbackRef: { current: { currentTime, duration: 100 } },
    fullscreenRef: { current: fullscreen },
    showControls: vi.fn(),
    toggleFullscreen: vi.fn(),
    playOrPause: vi.fn(),
    seek: vi.fn(),
    setVolume: vi.fn(),
  };
}

/** Releases a key in the window; true when the page took it (its default was prevented). */
const release = (key: string) => !fireEvent.keyUp(window, { key });

describe("the player's keys", () => {
  type Case = [key: string, time: number, fullscreen: boolean, stored: string | null, expected: Partial<Record<keyof PlayerKeyActions, unknown[]>>];
  test.each<Case>([
    [" ", 50, false, null, { playOrPause: [] }],
    ["f", 50, false, null, { toggleFullscreen: [] }],
    ["F", 50, true, null, { toggleFullscreen: [] }],
    ["а", 50, false, null, { toggleFullscreen: [] }],
    ["Escape", 50, true, null, { toggleFullscreen: [] }],
    ["Escape", 50, false, null, {}],
    ["ArrowLeft", 50, false, null, { seek: [40] }],
    ["ArrowLeft", 4, false, null, { seek: [0] }],
    ["ArrowRight", 50, false, null, { seek: [60] }],
    ["ArrowRight", 95, false, null, { seek: [100] }],
    ["ArrowUp", 50, false, "40", { setVolume: [45] }],
    ["ArrowDown", 50, false, null, { setVolume: [70] }],
    ["m", 50, false, "40", { setVolume: [0] }],
  ])("%j at %d s (full screen: %j, stored volume %j)", (key, time, fullscreen, stored, expected) => {
    if (stored !== null) localStorage.setItem("volume", stored);
    const actions = actionsAt(time, fullscreen);
    renderHook(() => usePlayerKeys(actions));
    expect(release(key)).toBe(true);
    expect(actions.showControls).toHaveBeenCalledTimes(1);
    for (const name of ["toggleFullscreen", "playOrPause", "seek", "setVolume"] as const) {
      const args = expected[name];
      if (args) expect(actions[name]).toHaveBeenCalledExactlyOnceWith(...args);
      else expect(actions[name]).not.toHaveBeenCalled();
    }
  });

  test("leaves other keys to the page and does not show the controls for them", () => {
    const actions = actionsAt(50);
    renderHook(() => usePlayerKeys(actions));
    expect(release("a")).toBe(false);
    expect(release("Enter")).toBe(false);
    expect(actions.showControls).not.toHaveBeenCalled();
  });

  test("reaches the latest actions, and nothing once the page is closed", () => {
    const first = actionsAt(50);
    const second = actionsAt(20);
    const view = renderHook((actions: PlayerKeyActions) => usePlayerKeys(actions), { initialProps: first });
    view.rerender(second);
    release("ArrowRight");
    expect(first.seek).not.toHaveBeenCalled();
    expect(second.seek).toHaveBeenCalledWith(30);
    view.unmount();
    release(" ");
    expect(second.playOrPause).not.toHaveBeenCalled();
  });
});
