import { act, fireEvent, screen } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { SkipMoment } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { renderWithProviders } from "../test/renderWithProviders";
import { SkipsModule, type SkipsModuleProps } from "./SkipsModule";

const opening: SkipMoment = { id: 7, from: 3, to: 12, momentType: "Опенинг", translation: "AniDUB", moderated: true };

let files: Map<string, string>;
beforeEach(() => {
  vi.useFakeTimers();
  files = installFakeBridge().serveFiles();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

/** The module on a page whose playback the test drives prop by prop. */
function openPlayer(history: string | null, skips: SkipMoment[] = [opening]) {
  if (history !== null) localStorage.setItem("skip_module_last_actions", history);
  const seek = vi.fn();
  const props: SkipsModuleProps = {
    skips,
    time: 0,
    duration: 30,
    paused: false,
    pausedRef: { current: false },
    buff: false,
    seek,
    uiOpacity: 10,
  };
  const view = renderWithProviders(<SkipsModule {...props} />);
  const play = (patch: Partial<SkipsModuleProps>) => {
    Object.assign(props, patch);
    props.pausedRef.current = props.paused;
    view.rerender(<SkipsModule {...props} />);
  };
  return { seek, play, unmount: view.unmount };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const prompt = () => document.querySelector(".skips_module");
const fill = () => document.querySelector<HTMLElement>(".skips_module_button_overflow");
const storedHistory = () => localStorage.getItem("skip_module_last_actions");

describe("SkipsModule", () => {
  test("offers a moment from 2 s before it, and not at position 0", () => {
    const { play } = openPlayer(null, [{ ...opening, from: 0.5 }]);
    play({ time: 0 });
    expect(prompt()).toBeNull();
    const early = openPlayer(null);
    early.play({ time: 0.9 });
    expect(document.querySelectorAll(".skips_module")).toHaveLength(0);
    early.play({ time: 1 });
    expect(screen.getByRole("button", { name: "Смотреть заставку" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Пропустить" })).toBeInTheDocument();
    expect(fill()).toBeNull();
  });

  test("after skip, skip the countdown skips by itself 5 s later and stores skip in front", () => {
    const { seek, play } = openPlayer("skip,skip,no_skip");
    play({ time: 1 });
    expect(fill()?.parentElement).toHaveTextContent("Пропустить");
    expect(fill()?.style.maxWidth).toBe("100%");
    advance(2_000);
    expect(fill()?.style.maxWidth).toBe("60%");
    advance(2_990);
    expect(seek).not.toHaveBeenCalled();
    advance(10);
    expect(seek).toHaveBeenCalledExactlyOnceWith(12);
    expect(storedHistory()).toBe("skip,skip,skip");
    expect(fill()).toBeNull();
    // The prompt stays until the position has passed the moment's end.
    play({ time: 12 });
    expect(prompt()).not.toBeNull();
    play({ time: 12.3 });
    expect(prompt()).toBeNull();
  });

  test("after no_skip, no_skip the countdown is on watching, and ends with the prompt gone", () => {
    const { seek, play } = openPlayer("no_skip,no_skip,skip");
    play({ time: 4 });
    expect(fill()?.parentElement).toHaveTextContent("Смотреть заставку");
    advance(5_000);
    expect(seek).not.toHaveBeenCalled();
    expect(storedHistory()).toBe("no_skip,no_skip,no_skip");
    play({ time: 4.25 });
    expect(prompt()).toBeNull();
  });

  test("pausing freezes the countdown and resuming continues from the same time", () => {
    const { seek, play } = openPlayer("skip,skip");
    play({ time: 2 });
    advance(1_000);
    play({ paused: true });
    advance(10_000);
    expect(fill()?.style.maxWidth).toBe("80%");
    expect(seek).not.toHaveBeenCalled();
    play({ paused: false });
    advance(3_990);
    expect(seek).not.toHaveBeenCalled();
    advance(10);
    expect(seek).toHaveBeenCalledWith(12);
  });

  test("late ticks take off the time that passed, at most 250 ms each", () => {
    // Every reading of the clock is 30 ms after the previous one, as on a busy
    // page; one reading jumps 10 s, as after the machine slept.
    let clock = 0;
    let readings = 0;
    vi.spyOn(performance, "now").mockImplementation(() => {
      readings += 1;
      clock += readings === 11 ? 10_000 : 30;
      return clock;
    });
    const { seek, play } = openPlayer("skip,skip");
    play({ time: 2 });
    // Eleven ticks: ten of 30 ms and the late one, counted as 250 ms.
    advance(110);
    expect(fill()?.style.maxWidth).toBe(`${((5_000 - 300 - 250) / 5_000) * 100}%`);
    // 4,450 ms left at 30 ms a tick: 149 more ticks.
    advance(1_480);
    expect(seek).not.toHaveBeenCalled();
    advance(10);
    expect(seek).toHaveBeenCalledExactlyOnceWith(12);
  });

  test.each([
    { state: "buffering", patch: { buff: true } },
    { state: "an unknown length", patch: { duration: Number.NaN } },
    { state: "a zero length", patch: { duration: 0 } },
  ])("the countdown holds during $state", ({ patch }) => {
    const { seek, play } = openPlayer("skip,skip");
    play({ time: 2, ...patch });
    advance(6_000);
    expect(fill()?.style.maxWidth).toBe("100%");
    expect(seek).not.toHaveBeenCalled();
  });

  test("watching during a skip countdown never skips", () => {
    const { seek, play } = openPlayer("skip,skip");
    play({ time: 2 });
    advance(1_000);
    fireEvent.click(screen.getByRole("button", { name: "Смотреть заставку" }));
    expect(fill()).toBeNull();
    expect(storedHistory()).toBe("no_skip,skip,skip");
    advance(10_000);
    play({ time: 3 });
    expect(prompt()).toBeNull();
    // Never offered again on this page, even inside the moment.
    play({ time: 5 });
    advance(10_000);
    expect(prompt()).toBeNull();
    expect(seek).not.toHaveBeenCalled();
  });

  test("seeking out during a skip countdown hides the prompt and no jump happens later", () => {
    const { seek, play } = openPlayer("skip,skip");
    play({ time: 2 });
    advance(1_000);
    play({ time: 20 });
    expect(prompt()).toBeNull();
    advance(10_000);
    play({ time: 6 });
    expect(prompt()).toBeNull();
    advance(10_000);
    expect(seek).not.toHaveBeenCalled();
    expect(storedHistory()).toBe("skip,skip");
  });

  test("closing the page during a countdown stops it", () => {
    const { seek, play, unmount } = openPlayer("skip,skip");
    play({ time: 2 });
    unmount();
    advance(10_000);
    expect(seek).not.toHaveBeenCalled();
  });

  test("a new moment replaces the prompt and restarts the countdown", () => {
    const ending: SkipMoment = { ...opening, id: 8, from: 20, to: 25, momentType: "Эндинг" };
    const { seek, play } = openPlayer("skip,skip", [opening, ending]);
    play({ time: 2 });
    advance(4_000);
    play({ time: 18 });
    expect(fill()?.style.maxWidth).toBe("100%");
    advance(4_990);
    expect(seek).not.toHaveBeenCalled();
    advance(10);
    expect(seek).toHaveBeenCalledExactlyOnceWith(25);
  });

  test("choices on the page neither change its countdowns nor the stored tail", async () => {
    const ending: SkipMoment = { ...opening, id: 8, from: 20, to: 25, momentType: "Эндинг" };
    const { seek, play } = openPlayer("skip,no_skip", [opening, ending]);
    play({ time: 5 });
    expect(fill()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Пропустить" }));
    expect(seek).toHaveBeenCalledExactlyOnceWith(12);
    expect(storedHistory()).toBe("skip,skip,no_skip");
    // The stored history now holds skip, skip, but this visit read it before.
    play({ time: 19 });
    expect(prompt()).not.toBeNull();
    expect(fill()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Смотреть заставку" }));
    expect(storedHistory()).toBe("no_skip,skip,no_skip");
    await act(() => vi.runOnlyPendingTimersAsync());
    expect(JSON.parse(files.get("local-storage.json") ?? "{}")).toMatchObject({
      skip_module_last_actions: "no_skip,skip,no_skip",
    });
  });

  test("a moment without id is shown but its buttons do nothing", () => {
    const { seek, play } = openPlayer("skip,skip", [{ ...opening, id: undefined as unknown as number }]);
    play({ time: 4 });
    advance(6_000);
    fireEvent.click(screen.getByRole("button", { name: "Пропустить" }));
    expect(prompt()).not.toBeNull();
    expect(seek).not.toHaveBeenCalled();
    expect(storedHistory()).toBe("skip,skip");
  });

  test.each([
    { change: "emptied (another episode loads)", skips: [], stays: false },
    { change: "another translation's", skips: [{ ...opening, id: 9, translation: "Studio Band" }], stays: false },
    { change: "fetched again with the same moment", skips: [{ ...opening }], stays: true },
  ])("moments $change: the prompt and its countdown stay only for a listed moment", ({ skips, stays }) => {
    const { seek, play } = openPlayer("skip,skip");
    play({ time: 4 });
    advance(1_000);
    // The position stays put, as while the next episode's sources resolve.
    play({ skips });
    expect(prompt() !== null).toBe(stays);
    advance(10_000);
    if (stays) {
      expect(seek).toHaveBeenCalledExactlyOnceWith(12);
    } else {
      expect(seek).not.toHaveBeenCalled();
      expect(storedHistory()).toBe("skip,skip");
    }
  });

  test("a prompt whose moment is no longer listed is gone from the very render that brings the list", () => {
    // Layout effects see each render's page before any of the module's own
    // effects run: what a busy page would show until they do.
    const shown: boolean[] = [];
    function Probe({ skips }: { skips: SkipMoment[] }) {
      useLayoutEffect(() => void shown.push(prompt() !== null), [skips]);
      return null;
    }
    const props: SkipsModuleProps = {
      skips: [opening],
      time: 4,
      duration: 30,
      paused: false,
      pausedRef: { current: false },
      buff: false,
      seek: vi.fn(),
      uiOpacity: 10,
    };
    const view = renderWithProviders(<SkipsModule {...props} />);
    expect(prompt()).not.toBeNull();
    for (const skips of [[{ ...opening }], [], [opening]]) {
      view.rerender(
        <>
          <SkipsModule {...props} skips={skips} />
          <Probe skips={skips} />
        </>,
      );
    }
    // Listed again (same id), then the next episode's empty list, then the old moment once more (already offered).
    expect(shown).toEqual([true, false, false]);
  });

  test.each([
    { when: "shown before the box opens", before: { time: 2 }, elapsed: 1_000 },
    { when: "reached while the box is open", before: {}, elapsed: 0 },
  ])("a prompt $when hides under the open settings box and its countdown holds", ({ before, elapsed }) => {
    const { seek, play } = openPlayer("skip,skip");
    play(before);
    advance(elapsed);
    play({ covered: true, time: 4 });
    expect(prompt()).toBeNull();
    advance(10_000);
    expect(seek).not.toHaveBeenCalled();
    expect(storedHistory()).toBe("skip,skip");

    play({ covered: false, time: 4.25 });
    const remaining = 5_000 - elapsed;
    expect(fill()?.style.maxWidth).toBe(`${(remaining / 5_000) * 100}%`);
    advance(remaining - 10);
    expect(seek).not.toHaveBeenCalled();
    advance(10);
    expect(seek).toHaveBeenCalledExactlyOnceWith(12);
  });

  test.each([
    { uiOpacity: 10, className: "skips_module_shown" },
    { uiOpacity: 0.5, className: "skips_module_shown" },
    { uiOpacity: 0, className: "skips_module_faded" },
    { uiOpacity: -0.04, className: "skips_module_faded" },
  ])("with the controls at $uiOpacity the prompt is $className", ({ uiOpacity, className }) => {
    const { play } = openPlayer(null);
    play({ time: 4, uiOpacity });
    expect(prompt()).toHaveClass("skips_module", className);
  });
});
