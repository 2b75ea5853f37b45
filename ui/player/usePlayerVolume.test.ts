import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { usePlayerVolume } from "./usePlayerVolume";

beforeEach(() => {
  installFakeBridge().serveFiles();
});

function mount(stored: string | null) {
  if (stored !== null) localStorage.setItem("volume", stored);
  const video = document.createElement("video");
  const playbackRef = { current: { video: video as HTMLVideoElement | null } };
  const view = renderHook(() => usePlayerVolume(playbackRef));
  return { ...view, video, playbackRef };
}

describe("the player's volume", () => {
  test.each([
    { stored: null, shown: 75 },
    { stored: "30", shown: 30 },
    { stored: "250", shown: 100 },
    { stored: "junk", shown: 75 },
  ])("starts at $shown with $stored stored", ({ stored, shown }) => {
    expect(mount(stored).result.current[0]).toBe(shown);
  });

  test.each([
    { set: 40, kept: 40 },
    { set: 12.5, kept: 12.5 },
    { set: 130, kept: 100 },
    { set: -5, kept: 0 },
  ])("setting $set shows, stores and plays $kept", ({ set, kept }) => {
    const { result, video } = mount("60");
    act(() => result.current[1](set));
    expect(result.current[0]).toBe(kept);
    expect(localStorage.getItem("volume")).toBe(String(kept));
    expect(video.volume).toBeCloseTo(kept / 100, 10);
  });

  test.each([Number.NaN, Number.POSITIVE_INFINITY])("a value of %d changes nothing", (value) => {
    const { result, video } = mount("60");
    video.volume = 0.6;
    act(() => result.current[1](value));
    expect(result.current[0]).toBe(60);
    expect(localStorage.getItem("volume")).toBe("60");
    expect(video.volume).toBe(0.6);
  });

  test("is stored before the video exists", () => {
    const { result, playbackRef } = mount(null);
    playbackRef.current.video = null;
    act(() => result.current[1](20));
    expect(result.current[0]).toBe(20);
    expect(localStorage.getItem("volume")).toBe("20");
  });
});
