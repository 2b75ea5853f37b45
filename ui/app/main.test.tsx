import { act, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { setPage, setUserInfo, store } from "../core/store";

// The first import of the whole app transforms every module of it, which on a
// loaded machine takes longer than the default five seconds.
test("the script mounts the app with the one store into the element root", { timeout: 30_000 }, async () => {
  const bridge = installFakeBridge();
  bridge.serveFiles();
  const events = bridge.serveEvents();
  bridge.serveWebSocket();
  bridge.serveUpdater();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  document.body.innerHTML = '<div id="root"></div>';
  await act(async () => {
    await import("./main");
  });
  const root = document.getElementById("root");
  expect(root?.firstElementChild).toHaveClass("titlebar");
  expect(screen.getByRole("button", { name: "Войти" })).toBeInTheDocument();
  // Strict mode mounts twice in development; one deep-link listener remains.
  expect(events.listening()).toEqual(["deep-link://new-url"]);

  await act(async () => {
    store.dispatch(setUserInfo({ id: "a-1", username: "neko", level: 1 }));
    store.dispatch(setPage("index"));
  });
  expect(root?.querySelector(".page.fs")).toBeInTheDocument();
  expect(screen.getByRole("progressbar")).toBeInTheDocument();
});
