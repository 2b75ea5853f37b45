import { act, screen, within } from "@testing-library/react";
import { useEffect } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { installAppSeams } from "../test/appSeams";
import {
  type FakeBridge,
  type FakeEvents,
  type FakeUpdater,
  type FakeWebSocket,
} from "../test/fakeBridge";
import { type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { App } from "./App";
import { EVENTS_URL } from "../core/eventsSocket";
import { useAppSelector } from "../core/hooks";
import { routes, type RoutedPageProps } from "./routes";
import { INTERNET_INFO_URL } from "../core/session";
import { API_BASE } from "../core/settings";
import {
  selectCurrentPage,
  selectCurrentPageLoading,
  selectInternetInfo,
  selectPageProps,
  selectUserInfo,
  setFullscreen,
  setPage,
  setPageProps,
  setUserInfo,
} from "../core/store";
import type { UserInfo } from "../core/types";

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
let bridge: FakeBridge;
let files: Map<string, string>;
let events: FakeEvents;
let socket: FakeWebSocket;
let updater: FakeUpdater;
let http: FakeHttp;
let log: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  mounts.length = 0;
  vi.useFakeTimers();
  ({ bridge, files, events, socket, updater, http } = installAppSeams());
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const spinner = () => screen.queryByRole("progressbar");
const heading = () => screen.queryByRole("heading")?.textContent;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
/** Lets the bridge and network answers that are due arrive. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const frame = () => document.querySelector(".page.fs");
const signInScreen = () => screen.queryByRole("button", { name: "Войти" });

describe("App", () => {
  test.each([undefined, null])("shows the title bar and the sign-in screen, no frame, while the user is %s", (userInfo) => {
    const { container } = renderWithProviders(<App />, { preloadedState: { userInfo } });
    expect(container.firstElementChild).toHaveClass("titlebar");
    expect(signInScreen()).toBeInTheDocument();
    expect(frame()).not.toBeInTheDocument();
  });

  test("shows the home page in the frame at once after sign-in", () => {
    const { store } = renderWithProviders(<App />);
    act(() => {
      store.dispatch(setUserInfo(user));
    });
    expect(frame()?.firstElementChild).toHaveClass("navigation");
    expect(heading()).toBe("index {}");
    expect(spinner()).not.toBeInTheDocument();
    expect(signInScreen()).not.toBeInTheDocument();
  });

  test.each(["unknown", "constructor", "toString"])("shows the frame with only the navigation for the id %s", (page) => {
    renderWithProviders(<App />, { preloadedState: { userInfo: user, currentPage: page } });
    expect(frame()?.children).toHaveLength(1);
    expect(frame()?.firstElementChild).toHaveClass("navigation");
  });

  test("an update found replaces the frame and the guard below the title bar, wherever the user was", async () => {
    updater.answerCheck({ rid: 1, available: true, currentVersion: "0.5.3", version: "0.5.4", date: null, body: null, rawJson: {} });
    const { container } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    expect(frame()).toBeInTheDocument();
    await settle();
    expect(frame()).not.toBeInTheDocument();
    expect(container.firstElementChild).toHaveClass("titlebar");
    expect(container.querySelector(".titlebar + .auth_container .update_container_2")).toBeInTheDocument();
    // The guard went with the content: the context menu is the web view's again.
    const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(false);
  });

  test("in full screen the title bar is gone and the frame stays", () => {
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    act(() => {
      store.dispatch(setFullscreen(true));
    });
    expect(document.querySelector(".titlebar")).not.toBeInTheDocument();
    expect(frame()).toBeInTheDocument();
  });

  test("the player page gets the events connection; other pages get nothing", async () => {
    const received: RoutedPageProps[] = [];
    const recordProps = (props: RoutedPageProps) => {
      received.push(props);
      return null;
    };
    routes.player = recordProps;
    routes.search = recordProps;
    try {
      const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user, currentPage: "search" } });
      await settle();
      act(() => {
        store.dispatch(setPage("player"));
      });
      await advance(500);
      expect(received[0]).toEqual({});
      expect(received.at(-1)?.wsRef?.current?.id).toBe(1);
    } finally {
      delete routes.player;
      delete routes.search;
    }
  });
});

describe("back from a recovery", () => {
  const TITLE_URL = `${API_BASE}anime/ids?ids=4`;
  const RECORD = "#recovered:anime=4&episode=3&translation=AniDUB&time=14";
  afterAll(() => history.replaceState(null, "", "/"));
  beforeEach(() => {
    localStorage.setItem("access", "a-1");
    localStorage.setItem("refresh", "r-1");
    localStorage.setItem("refreshTime", String(Date.now()));
  });

  test("shows the spinner, not home, until the player opens where the page was, and drops the record", async () => {
    history.replaceState(null, "", `/index.html${RECORD}`);
    let answer: (value: FakeAnswer) => void = () => {};
    http.on("GET", TITLE_URL, () => new Promise<FakeAnswer>((resolve) => (answer = resolve)));
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    await settle();
    expect(location.hash).toBe("");
    expect(spinner()).toBeInTheDocument();
    expect(mounts).toEqual([]);
    await act(async () => answer({ status: 200, body: [{ id: 4, titles: { russian: "Кусь" } }] }));
    await settle();
    expect(selectCurrentPageLoading(store.getState())).toBe("player");
    expect(selectPageProps(store.getState())).toMatchObject({ recovered: true, watch_save: { episode: 3, time: 14 } });
    expect(mounts).toEqual([]);
  });

  test.each([
    ["the player's own record, as a reload would carry it", RECORD.replace("#recovered:", "#watching:")],
    ["a malformed record", "#recovered:anime=4&episode=3"],
    ["the record of a player that was itself restored", `${RECORD}&restored=1`],
  ])("a page loaded with %s starts at home", async (_what, hash) => {
    history.replaceState(null, "", `/index.html${hash}`);
    renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    await settle();
    expect(location.hash).toBe("");
    expect(heading()).toBe("index {}");
    expect(http.calls).not.toContainEqual(expect.objectContaining({ url: TITLE_URL }));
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
    const { store } = renderWithProviders(<App />, { preloadedState: { userInfo: user } });
    act(() => {
      store.dispatch(setPageProps({ id: 7 }));
      store.dispatch(setPage("anime"));
    });
    advance(200);
    act(() => {
      store.dispatch(setUserInfo(null));
    });
    expect(frame()).not.toBeInTheDocument();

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

describe("start", () => {
  const ME = `${API_BASE}users/me`;
  const cached: UserInfo = { id: "c-1", username: "cached", level: 1 };
  const fresh: UserInfo = { id: "f-1", username: "fresh", level: 9 };
  const internet = { ip: "203.0.113.5", country: "DE", city: "Berlin" };

  function signedInBefore({ cache = true }: { cache?: boolean } = {}) {
    localStorage.setItem("access", "a-1");
    localStorage.setItem("refresh", "r-1");
    localStorage.setItem("refreshTime", "1");
    if (cache) files.set("userinfo.json", JSON.stringify(cached, null, 2));
    http.on("GET", INTERNET_INFO_URL, { status: 200, body: internet });
  }

  /** An answer to users/me that arrives only when the test says so. */
  function heldUsersMe() {
    let answer: (value: FakeAnswer) => void = () => {};
    http.on("GET", ME, () => new Promise<FakeAnswer>((resolve) => (answer = resolve)));
    return (value: FakeAnswer) => act(async () => answer(value));
  }

  const requests = (url: string) => http.calls.filter((call) => call.url === url);
  const shownName = () => document.querySelector(".nav-user-info-username")?.textContent;

  test("without a refresh token nothing is requested and no connection opens", async () => {
    localStorage.setItem("access", "a-1");
    renderWithProviders(<App />);
    await settle();
    await advance(10_000);

    expect(bridge.calls.map((call) => call.cmd)).toEqual(["plugin:updater|check", "read_json", "plugin:event|listen"]);
    expect(bridge.calls[1]?.args).toEqual({ filename: "local-storage.json" });
    expect(http.calls).toEqual([]);
    expect(signInScreen()).toBeInTheDocument();
  });

  test("the first token read does not wait for the storage restore", async () => {
    files.set("local-storage.json", JSON.stringify({ refresh: "r-from-mirror" }));
    renderWithProviders(<App />);
    await settle();
    expect(localStorage.getItem("refresh")).toBe("r-from-mirror");
    expect(http.calls).toEqual([]);
  });

  test("a cached user shows at once and opens the connection; the service's answer then replaces it", async () => {
    signedInBefore();
    const answerMe = heldUsersMe();
    const { store } = renderWithProviders(<App />);
    await settle();

    // Restore, cached user and deep-link listener start in this order.
    expect(bridge.calls.slice(0, 4)).toEqual([
      { cmd: "plugin:updater|check", args: {} },
      { cmd: "read_json", args: { filename: "local-storage.json" } },
      { cmd: "read_json", args: { filename: "userinfo.json" } },
      { cmd: "plugin:event|listen", args: expect.objectContaining({ event: "deep-link://new-url" }) },
    ]);
    expect(shownName()).toBe("cached");
    expect(socket.attempts).toEqual([
      { url: EVENTS_URL, headers: [["Authorization", "Bearer a-1"]], outcome: { id: 1 } },
    ]);
    expect(log).toHaveBeenCalledWith("✅ WebSocket подключен");

    // "/i" goes out with users/me still unanswered, as a plain request.
    expect(requests(INTERNET_INFO_URL)).toEqual([
      expect.objectContaining({ via: "fetch", method: "GET", headers: {} }),
    ]);
    expect(requests(ME)).toEqual([
      expect.objectContaining({ via: "apiClient", headers: expect.objectContaining({ authorization: "Bearer a-1" }) }),
    ]);
    expect(selectInternetInfo(store.getState())).toEqual(internet);

    await answerMe({ status: 200, body: fresh });
    await settle();
    expect(shownName()).toBe("fresh");
    expect(JSON.parse(files.get("userinfo.json") ?? "null")).toEqual(fresh);
    expect(files.get("userinfo.json")).toBe(JSON.stringify(fresh, null, 2));
    expect(requests(ME)).toHaveLength(1);
    expect(socket.attempts).toHaveLength(1);
  });

  test("without a cached user the sign-in screen shows until the service answers, with one request", async () => {
    signedInBefore({ cache: false });
    const answerMe = heldUsersMe();
    renderWithProviders(<App />);
    await settle();
    expect(signInScreen()).toBeInTheDocument();
    expect(socket.attempts).toEqual([]);

    await answerMe({ status: 200, body: fresh });
    await settle();
    expect(shownName()).toBe("fresh");
    expect(requests(ME)).toHaveLength(1);
    expect(socket.attempts).toHaveLength(1);
  });

  test("a 403 signs out: empty token keys, the sign-in screen, no second request", async () => {
    signedInBefore();
    http.on("GET", ME, { status: 403 });
    const { store } = renderWithProviders(<App />);
    await settle();
    await advance(5000);

    expect(signInScreen()).toBeInTheDocument();
    expect(selectUserInfo(store.getState())).toBeNull();
    expect([localStorage.getItem("access"), localStorage.getItem("refresh"), localStorage.getItem("refreshTime")]).toEqual(["", "", ""]);
    expect(requests(ME)).toHaveLength(1);
    // The cached record stays for the next sign-in.
    expect(files.get("userinfo.json")).toBe(JSON.stringify(cached, null, 2));
  });

  test.each<{ case: string; answer: FakeAnswer }>([
    { case: "no answer", answer: { networkError: true } },
    { case: "a server error", answer: { status: 500 } },
  ])("with $case from users/me the cached user stays", async ({ answer }) => {
    signedInBefore();
    http.on("GET", ME, answer);
    renderWithProviders(<App />);
    await settle();
    expect(shownName()).toBe("cached");
    expect(localStorage.getItem("refresh")).toBe("r-1");
  });

  test("a connection information answer outside 2xx is not stored", async () => {
    signedInBefore();
    http.on("GET", ME, { status: 200, body: fresh });
    http.on("GET", INTERNET_INFO_URL, { status: 502, body: internet });
    const { store } = renderWithProviders(<App />);
    await settle();
    expect(selectInternetInfo(store.getState())).toBeUndefined();
  });

  test("a deep-link sign-in stores the tokens and loads the user, with the connection information", async () => {
    http.on("GET", ME, { status: 200, body: fresh });
    http.on("GET", INTERNET_INFO_URL, { status: 200, body: internet });
    renderWithProviders(<App />);
    await settle();
    expect(events.listening()).toEqual(["deep-link://new-url"]);

    act(() => {
      events.emit("deep-link://new-url", ["vmra://auth?access=a-7&refresh=r-7"]);
    });
    await settle();

    expect(shownName()).toBe("fresh");
    expect(requests(ME)[0]?.headers.authorization).toBe("Bearer a-7");
    expect(requests(INTERNET_INFO_URL)).toHaveLength(1);
    expect(socket.attempts[0]?.headers).toEqual([["Authorization", "Bearer a-7"]]);
  });

  test("a title link while signed out switches the page behind the sign-in screen", async () => {
    const { store } = renderWithProviders(<App />);
    await settle();
    act(() => {
      events.emit("deep-link://new-url", ["vmra://anime?id=5"]);
    });
    expect(signInScreen()).toBeInTheDocument();
    expect(selectCurrentPageLoading(store.getState())).toBe("anime");
    expect(selectPageProps(store.getState())).toEqual({ id: 5 });
  });

  test("signing out and in again as another user keeps the first connection", async () => {
    signedInBefore();
    http.on("GET", ME, { status: 200, body: fresh });
    const { store } = renderWithProviders(<App />);
    await settle();
    expect(socket.attempts).toHaveLength(1);

    await act(async () => {
      within(frame() as HTMLElement).getByText("logout").click();
    });
    expect(signInScreen()).toBeInTheDocument();
    act(() => {
      store.dispatch(setUserInfo({ id: "o-1", username: "other", level: 2 }));
    });
    await settle();
    await advance(10_000);
    expect(socket.attempts).toHaveLength(1);
    expect(selectCurrentPage(store.getState())).toBe("index");
  });
});
