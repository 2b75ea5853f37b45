import { act, screen } from "@testing-library/react";
import { beforeEach, expect, test, vi } from "vitest";
import { installAppSeams } from "../test/appSeams";
import { renderWithProviders } from "../test/renderWithProviders";
import { App } from "./App";
import { routes } from "./routes";
import { setPage } from "../core/store";

// The player's chunk, as the page sees it: when it is evaluated, and its page.
const chunk = vi.hoisted(() => ({ evaluatedAt: undefined as number | undefined, prefetchOpening: vi.fn() }));
vi.mock("../player/Player", () => {
  chunk.evaluatedAt = Date.now();
  return { Player: () => <h1>player</h1>, prefetchOpening: chunk.prefetchOpening };
});

beforeEach(() => {
  // A home page that asks for nothing.
  routes.index = () => null;
  vi.useFakeTimers();
  installAppSeams();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

test("the player's code loads while the loading page shows, not after it", async () => {
  const { store } = renderWithProviders(<App />, {
    preloadedState: { userInfo: { id: "a-1", username: "neko", level: 3 } },
  });
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(chunk.evaluatedAt).toBeUndefined();

  const switchedAt = Date.now();
  act(() => {
    store.dispatch(setPage("player"));
  });
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(chunk.evaluatedAt).toBe(switchedAt);
  // The opening's source lookups start with it, from the state of the switch.
  expect(chunk.prefetchOpening).toHaveBeenCalledTimes(1);
  expect(chunk.prefetchOpening.mock.calls[0]?.[0]).toMatchObject({ currentPage: "loading", currentPageLoading: "player" });
  expect(screen.queryByRole("heading")).not.toBeInTheDocument();

  await act(() => vi.advanceTimersByTimeAsync(500));
  expect(screen.getByRole("heading")).toHaveTextContent("player");
});
