import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { renderWithProviders, stateWith } from "../test/renderWithProviders";
import { makeStore, selectCurrentPage, selectCurrentPageLoading, selectPageProps } from "./store";
import { Titlebar } from "./Titlebar";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  for (const operation of ["minimize", "toggle_maximize", "close", "start_dragging", "internal_toggle_maximize"]) {
    bridge.handle(`plugin:window|${operation}`, () => null);
  }
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const commands = () => bridge.calls.map((call) => [call.cmd, call.args]);

describe("Titlebar", () => {
  test("the home button starts a switch to the home page, then drops the page parameters", () => {
    const store = makeStore(stateWith({ currentPage: "anime", currentPageLoading: "anime", pageProps: { id: 3 } }));
    const dispatched = vi.spyOn(store, "dispatch");
    renderWithProviders(<Titlebar />, { store });

    fireEvent.click(screen.getByRole("button", { name: "home" }));

    expect(dispatched.mock.calls.map(([action]) => action)).toEqual([
      { type: "common/setPage", payload: "index" },
      { type: "common/setPageProps", payload: undefined },
    ]);
    expect(selectCurrentPage(store.getState())).toBe("loading");
    expect(selectCurrentPageLoading(store.getState())).toBe("index");
    expect(selectPageProps(store.getState())).toBeUndefined();
    expect(bridge.calls).toEqual([]);
  });

  test.each([
    ["minimize", "plugin:window|minimize"],
    ["stop", "plugin:window|toggle_maximize"],
    ["close", "plugin:window|close"],
  ])("the %s button calls %s", async (icon, cmd) => {
    renderWithProviders(<Titlebar />);
    fireEvent.click(screen.getByRole("button", { name: icon }));
    await settle();
    expect(commands()).toEqual([[cmd, {}]]);
  });

  test("the window buttons come in the order minimize, maximize, close", () => {
    const { container } = renderWithProviders(<Titlebar />);
    const right = container.querySelector(".titlebar-right");
    expect([...(right?.children ?? [])].map((button) => button.textContent)).toEqual(["minimize", "stop", "close"]);
  });

  test.each([
    { case: "a press on the free bar moves the window", on: "bar", init: { button: 0, detail: 1 }, cmd: "plugin:window|start_dragging" },
    { case: "a double press there toggles maximize", on: "bar", init: { button: 0, detail: 2 }, cmd: "plugin:window|internal_toggle_maximize" },
    { case: "a secondary press does nothing", on: "bar", init: { button: 2, detail: 1 }, cmd: null },
    { case: "a press on a part does nothing", on: "part", init: { button: 0, detail: 1 }, cmd: null },
    { case: "a press on a button does nothing", on: "button", init: { button: 0, detail: 1 }, cmd: null },
  ])("$case", async ({ on, init, cmd }) => {
    const { container } = renderWithProviders(<Titlebar />);
    const bar = container.querySelector(".titlebar") as HTMLElement;
    expect(bar).toHaveAttribute("data-drag-region");
    const targets: Record<string, HTMLElement> = {
      bar,
      part: bar.querySelector(".titlebar-right") as HTMLElement,
      button: screen.getByRole("button", { name: "close" }),
    };
    const target = targets[on] as HTMLElement;
    fireEvent.mouseDown(target, init);
    await settle();
    expect(commands()).toEqual(cmd ? [[cmd, {}]] : []);
  });

  test("a refused window operation shows nothing and goes to the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handle("plugin:window|close", () => {
      throw "window.close not allowed";
    });
    renderWithProviders(<Titlebar />);
    fireEvent.click(screen.getByRole("button", { name: "close" }));
    await settle();
    expect(error).toHaveBeenCalledWith(expect.any(String), "window.close not allowed");
  });
});
