import { describe, expect, it, vi } from "vitest";
import { makeStore, selectFullscreen } from "../core/store";
import { installFakeBridge } from "../test/fakeBridge";
import { seekTarget, toggleFullScreen } from "./controls";

describe("seekTarget", () => {
  it.each([
    [12.5, 3599, 13],
    [12.49, 3599, 12],
    [-3, 3599, 0],
    [5000, 1440, 1440],
    [3725, 0, 3725],
    [3725, Number.NaN, 3725],
    [undefined, 3599, null],
    [Number.NaN, 3599, null],
  ])("target %s with duration %s lands on %s", (target, duration, expected) => {
    expect(seekTarget(target, duration)).toBe(expected);
  });
});

describe("toggleFullScreen", () => {
  it("unmaximizes, then enters full screen, and only then sets the flag", async () => {
    const bridge = installFakeBridge();
    const store = makeStore();
    let release: () => void = () => {};
    bridge.handle("plugin:window|unmaximize", () => null);
    // Entering waits for the test's word, as the window manager's confirmation would.
    bridge.handle("plugin:window|set_fullscreen", (args) =>
      args.value ? new Promise<null>((resolve) => (release = () => resolve(null))) : null,
    );

    const entering = toggleFullScreen(store.dispatch, false);
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(2));
    expect(selectFullscreen(store.getState())).toBe(false);
    release();
    await entering;

    expect(bridge.calls).toEqual([
      { cmd: "plugin:window|unmaximize", args: {} },
      { cmd: "plugin:window|set_fullscreen", args: { value: true } },
    ]);
    expect(selectFullscreen(store.getState())).toBe(true);

    await toggleFullScreen(store.dispatch, true);
    expect(bridge.calls[2]).toEqual({ cmd: "plugin:window|set_fullscreen", args: { value: false } });
    expect(selectFullscreen(store.getState())).toBe(false);
  });

  it("leaves the flag alone when the window service refuses", async () => {
    const bridge = installFakeBridge();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = makeStore();
    bridge.handle("plugin:window|unmaximize", () => {
      throw "window not found";
    });
    await toggleFullScreen(store.dispatch, false);
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["plugin:window|unmaximize"]);
    expect(selectFullscreen(store.getState())).toBe(false);
    expect(logged).toHaveBeenCalledWith("window not found");
  });
});
