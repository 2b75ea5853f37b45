import { act, fireEvent, screen } from "@testing-library/react";
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { installAppSeams } from "../test/appSeams";
import { renderWithProviders } from "../test/renderWithProviders";
import { HOME_BUTTON_TEXT, PAGE_ERROR_TEXT } from "../core/ErrorBoundary";
import { selectCurrentPageLoading, selectPageProps, setPage } from "../core/store";
import type { UserInfo } from "../core/types";
import { App } from "./App";
import { routes } from "./routes";

const user: UserInfo = { id: "a-1", username: "neko", level: 3 };
const failure = new TypeError("country.toUpperCase is not a function");
const breaking = { now: true };

function BrokenPage(): never {
  throw failure;
}
function SometimesBroken() {
  if (breaking.now) throw failure;
  return <h1>страница снова на месте</h1>;
}
const IndexProbe = () => <h1>главная</h1>;

beforeAll(() => {
  Object.assign(routes, { index: IndexProbe, anime: BrokenPage, search: SometimesBroken });
});
afterAll(() => {
  delete routes.index;
  delete routes.anime;
  delete routes.search;
});

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  breaking.now = true;
  installAppSeams();
  vi.spyOn(console, "log").mockImplementation(() => {});
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  return () => vi.useRealTimers();
});

function switchTo(store: ReturnType<typeof renderWithProviders>["store"], page: string) {
  act(() => void store.dispatch(setPage(page)));
  act(() => void vi.advanceTimersByTime(500));
}
const logged = () => consoleError.mock.calls.some((call: unknown[]) => call.includes(failure));

describe("the page area's error boundary", () => {
  test("keeps the title bar and the navigation, says so in Russian, logs the error, and leads home", () => {
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user, currentPage: "anime", pageProps: { id: 4 } } });
    expect(document.querySelector(".titlebar")).toBeInTheDocument();
    expect(document.querySelector(".page.fs > .navigation")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(PAGE_ERROR_TEXT);
    expect(logged()).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: HOME_BUTTON_TEXT }));
    expect(selectCurrentPageLoading(store.getState())).toBe("index");
    expect(selectPageProps(store.getState())).toBeUndefined();
    act(() => void vi.advanceTimersByTime(500));
    expect(screen.getByRole("heading")).toHaveTextContent("главная");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  test("a page that fails once draws afresh when it is opened again", () => {
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user, currentPage: "search" } });
    expect(screen.getByRole("alert")).toBeInTheDocument();
    breaking.now = false;
    switchTo(store, "search");
    expect(screen.getByRole("heading")).toHaveTextContent("страница снова на месте");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
