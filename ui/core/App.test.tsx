import { act, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { renderWithProviders } from "../test/renderWithProviders";
import { App } from "./App";
import { useAppSelector } from "./hooks";
import { routes } from "./routes";
import { selectCurrentPage, selectPageProps, setPage, setPageProps, setUserInfo } from "./store";
import type { UserInfo } from "./types";

const user: UserInfo = { id: "a-1", username: "neko", level: 3 };

// Stand-in pages that count their mounts and show the parameters they were given.
const mounts: string[] = [];
function probePage(name: string) {
  return function ProbePage() {
    const props = useAppSelector(selectPageProps);
    useEffect(() => {
      mounts.push(name);
    }, []);
    return <h1>{`${name} ${JSON.stringify(props) ?? "нет параметров"}`}</h1>;
  };
}

beforeAll(() => {
  Object.assign(routes, { index: probePage("index"), anime: probePage("anime"), profile: probePage("profile") });
});
afterAll(() => {
  delete routes.index;
  delete routes.anime;
  delete routes.profile;
});
beforeEach(() => {
  mounts.length = 0;
  vi.useFakeTimers();
});

const spinner = () => screen.queryByRole("progressbar");
const heading = () => screen.queryByRole("heading")?.textContent;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("App", () => {
  test.each([undefined, null])("shows nothing while the user is %s", (userInfo) => {
    const { container } = renderWithProviders(<App />, { preloadedState: { userInfo } });
    expect(container).toBeEmptyDOMElement();
  });

  test("shows the home page in the frame at once after sign-in", () => {
    const { container, store } = renderWithProviders(<App />);
    act(() => {
      store.dispatch(setUserInfo(user));
    });
    expect(container.firstElementChild).toHaveClass("page", "fs");
    expect(heading()).toBe("index {}");
    expect(spinner()).not.toBeInTheDocument();
  });

  test.each(["unknown", "constructor", "toString"])("shows the frame without a page for the id %s", (page) => {
    const { container } = renderWithProviders(<App />, { preloadedState: { userInfo: user, currentPage: page } });
    const frame = container.firstElementChild;
    expect(frame).toHaveClass("page", "fs");
    expect(frame).toBeEmptyDOMElement();
  });
});

describe("page switching", () => {
  test("draws the large grey spinner while loading", () => {
    renderWithProviders(<App />, { preloadedState: { userInfo: user, currentPage: "loading" } });
    const box = screen.getByRole("progressbar");
    expect(box).toHaveStyle({ width: "77px", height: "77px" });
    expect(box.firstElementChild).toHaveStyle({ border: "5px solid #aaa" });
  });

  test("switching to the page already shown loads for 500 ms and mounts it afresh", () => {
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    expect(mounts).toEqual(["index"]);

    act(() => {
      store.dispatch(setPage("index"));
    });
    expect(spinner()).toBeInTheDocument();
    expect(heading()).toBeUndefined();

    advance(499);
    expect(spinner()).toBeInTheDocument();
    advance(1);
    expect(spinner()).not.toBeInTheDocument();
    expect(heading()).toBe("index {}");
    expect(mounts).toEqual(["index", "index"]);
  });

  test("two switches within 500 ms land on the second target, 500 ms after the first", () => {
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    act(() => {
      store.dispatch(setPageProps({ id: 1 }));
      store.dispatch(setPage("anime"));
    });
    advance(300);
    act(() => {
      store.dispatch(setPageProps({ username: "kitsune" }));
      store.dispatch(setPage("profile"));
    });

    advance(199);
    expect(spinner()).toBeInTheDocument();
    advance(1);
    expect(heading()).toBe('profile {"username":"kitsune"}');
    expect(mounts).toEqual(["index", "profile"]);
    expect(selectCurrentPage(store.getState())).toBe("profile");
  });

  test("signing out while loading, then in again, loads for 500 ms and lands on the target", () => {
    const { store, container } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    act(() => {
      store.dispatch(setPageProps({ id: 7 }));
      store.dispatch(setPage("anime"));
    });
    advance(200);
    act(() => {
      store.dispatch(setUserInfo(null));
    });
    expect(container).toBeEmptyDOMElement();

    // The cancelled timer must not complete the switch behind the sign-in screen.
    advance(2000);
    expect(selectCurrentPage(store.getState())).toBe("loading");

    act(() => {
      store.dispatch(setUserInfo(user));
    });
    expect(spinner()).toBeInTheDocument();
    advance(499);
    expect(spinner()).toBeInTheDocument();
    advance(1);
    expect(heading()).toBe('anime {"id":7}');
  });

  test("a switch with no parameters leaves the page without any", () => {
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user, pageProps: { id: 3 } } });
    act(() => {
      store.dispatch(setPage("index"));
      store.dispatch(setPageProps());
    });
    advance(500);
    expect(selectPageProps(store.getState())).toBeUndefined();
    expect(heading()).toBe("index нет параметров");
  });
});
