import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { LIST_BOUNDS } from "../core/readers";
import { selectCurrentPageLoading, selectPageProps } from "../core/store";
import type { UserInfo } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { FriendsPage, USER_SEARCH_DELAY_MS } from "./FriendsPage";
import { USERS_FILE } from "./userCache";

const API = "https://127.0.0.1:47801/";
const friendsUrl = (page: number) => `${API}users/friends/my?size=5&page=${page}`;
const REQUESTS_URL = `${API}users/friends/requests/received?size=5&page=0`;
const presenceUrl = (names: string[]) => `${API}events/presense?users=${names.join(",")}`;

const FRIENDS: UserInfo[] = Array.from({ length: 12 }, (_, i) => ({
  id: `f-${i}`,
  username: `friend${i}`,
  level: i + 1,
}));
const pageOf = (page: number) => FRIENDS.slice(page * 5, page * 5 + 5);
const RONIN: UserInfo = { id: "u-ronin", username: "ronin", level: 17 };

interface Setup {
  friends?: (page: number) => FakeAnswer;
  requests?: FakeAnswer;
  presence?: FakeAnswer;
  /** Under React's strict mode, which runs each mount effect twice, as the app's root does. */
  strict?: boolean;
}

/** The page over a fake service with twelve friends and one request. */
function setUp({ friends, requests, presence, strict = false }: Setup = {}) {
  const bridge = installFakeBridge();
  const files = bridge.serveFiles();
  const http = installFakeHttp();
  for (const page of [0, 1, 2]) {
    http.on("GET", friendsUrl(page), friends?.(page) ?? { status: 200, body: { content: pageOf(page).map((target) => ({ target })), count: 12 } });
    const names = pageOf(page).map((u) => u.username);
    http.on("GET", presenceUrl(names), presence ?? { status: 200, body: [] });
  }
  http.on("GET", REQUESTS_URL, requests ?? { status: 200, body: [{ id: "request-1", sender: RONIN }] });
  const rendered = renderWithProviders(strict ? <StrictMode><FriendsPage /></StrictMode> : <FriendsPage />);
  return { http, files, ...rendered };
}

const friendsColumn = () => screen.getByText(/^Друзья/).closest(".friends-block-content") as HTMLElement;
const pagerLabels = () => [...document.querySelectorAll(".pages-list-page")].map((item) => item.textContent);
const sent = (http: FakeHttp, url: string) => http.calls.filter((call) => call.url === url).length;

describe("FriendsList", () => {
  it("shows the count, one row per friend with the level tag or the presence line, and a pager of ceil(count/5)", async () => {
    const now = Math.floor(Date.now() / 1000);
    const { http } = setUp({
      presence: {
        status: 200,
        body: [{ username: "friend1", updated_at: now, anime_title: "Ван-Пис", episode: 3, translation: "AniDUB", time: 61 }],
      },
    });
    await screen.findByText("смотрит Ван-Пис, 3 серия, AniDUB, 01:01");
    expect(friendsColumn().querySelector(".index-page-block-title")?.textContent).toBe("Друзья (12)");
    const rows = within(friendsColumn()).getAllByText(/^friend\d$/).map((name) => name.closest(".friends-block-element"));
    expect(rows.map((row) => row?.textContent)).toEqual([
      "friend01 уровень",
      "friend1смотрит Ван-Пис, 3 серия, AniDUB, 01:01",
      "friend23 уровень",
      "friend34 уровень",
      "friend45 уровень",
    ]);
    expect(pagerLabels()).toEqual(["1", "2", "3"]);
    expect(sent(http, presenceUrl(pageOf(0).map((u) => u.username)))).toBe(1);
  });

  it("asks for the first page, its presence and the requests once per opening, under strict mode too", async () => {
    const { http, unmount } = setUp({ strict: true });
    await screen.findByText("friend0");
    await waitFor(() => expect(sent(http, presenceUrl(pageOf(0).map((u) => u.username)))).toBe(1));
    await screen.findByText("ronin");
    expect([sent(http, friendsUrl(0)), sent(http, REQUESTS_URL)]).toEqual([1, 1]);
    expect(http.calls).toHaveLength(3);

    // The next opening asks again, once.
    unmount();
    renderWithProviders(<StrictMode><FriendsPage /></StrictMode>);
    await screen.findByText("friend0");
    await waitFor(() => expect(sent(http, presenceUrl(pageOf(0).map((u) => u.username)))).toBe(2));
    await screen.findByText("ronin");
    expect([sent(http, friendsUrl(0)), sent(http, REQUESTS_URL)]).toEqual([2, 2]);
    expect(http.calls).toHaveLength(6);
  });

  it("draws at most the pager's bound of items for a runaway count, shows the count itself, and says so once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    setUp({ friends: () => ({ status: 200, body: { content: pageOf(0).map((target) => ({ target })), count: 100_000 } }) });
    await screen.findByText("friend0");
    expect(friendsColumn().querySelector(".index-page-block-title")?.textContent).toBe("Друзья (100000)");
    expect(pagerLabels()).toHaveLength(LIST_BOUNDS.friendPages);
    expect(pagerLabels().at(-1)).toBe(String(LIST_BOUNDS.friendPages));
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0].join(" ")).toContain(String(100_000 / 5 - LIST_BOUNDS.friendPages));
  });

  it("loads a page on a pager click, and never the page already shown", async () => {
    const { http } = setUp();
    await screen.findByText("friend0");
    fireEvent.click(screen.getByText("1"));
    fireEvent.click(screen.getByText("3"));
    await screen.findByText("friend10");
    expect(screen.queryByText("friend0")).toBeNull();
    fireEvent.click(screen.getByText("3"));
    await act(async () => {});
    expect(http.calls.filter((call) => call.url.includes("friends/my")).map((call) => call.url)).toEqual([
      friendsUrl(0),
      friendsUrl(2),
    ]);
  });

  it("keeps the earlier rows after a failed page, asks that page no more, and loads another", async () => {
    const { http } = setUp({
      friends: (page) =>
        page === 2
          ? { status: 500 }
          : { status: 200, body: { content: pageOf(page).map((target) => ({ target })), count: 12 } },
    });
    await screen.findByText("friend0");
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByText("3"));
    await waitFor(() => expect(sent(http, friendsUrl(2))).toBe(1));
    await screen.findByText("friend0");
    fireEvent.click(screen.getByText("3"));
    await act(async () => {});
    expect(sent(http, friendsUrl(2))).toBe(1);
    fireEvent.click(screen.getByText("2"));
    await screen.findByText("friend5");
  });

  it("shows empty parentheses, no rows and no pager when the first page fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { http } = setUp({ friends: () => ({ status: 500 }) });
    await waitFor(() => expect(sent(http, friendsUrl(0))).toBe(1));
    await waitFor(() => expect(within(friendsColumn()).queryByRole("progressbar")).toBeNull());
    expect(friendsColumn().textContent).toBe("Друзья ()");
  });

  it("adds the friends and the request senders to the user cache", async () => {
    const { files } = setUp();
    await waitFor(() => {
      const cached = JSON.parse(files.get(USERS_FILE) ?? "[]") as UserInfo[];
      expect(cached.map((u) => u.username).sort()).toEqual([...pageOf(0).map((u) => u.username), "ronin"].sort());
    });
  });

  it("opens a friend's profile on a row click", async () => {
    const { store } = setUp();
    fireEvent.click(await screen.findByText("friend2"));
    expect(selectPageProps(store.getState())).toEqual({ username: "friend2" });
    expect(selectCurrentPageLoading(store.getState())).toBe("profile");
  });
});

describe("AcceptRequestButton", () => {
  it.each<[string, FakeAnswer, string]>([
    ["accepted", { status: 200, body: {} }, "Заявка принята"],
    ["refused", { status: 409 }, "Ошибка"],
  ])("sends one PUT by the sender's name, shows the spinner, then %s; the profile stays closed", async (_what, answer, label) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { http, store } = setUp();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    http.on("PUT", `${API}users/friends/requests/ronin`, async () => {
      await held;
      return answer;
    });
    const row = (await screen.findByText("ronin")).closest(".friends-block-element") as HTMLElement;
    fireEvent.click(within(row).getByRole("button", { name: "Принять" }));
    expect(within(row).getByRole("progressbar")).toBeInTheDocument();
    fireEvent.click(within(row).getByRole("progressbar"));
    release();
    fireEvent.click(await within(row).findByRole("button", { name: label }));
    await act(async () => {});
    expect(http.calls.filter((call) => call.method === "PUT").map((call) => call.url)).toEqual([
      `${API}users/friends/requests/ronin`,
    ]);
    expect(selectCurrentPageLoading(store.getState())).toBe("index");
  });
});

describe("AcceptRequestButton while its request is out", () => {
  it("stays in place with the spinner inside it; a second click neither sends again nor opens the profile", async () => {
    const { http, store } = setUp();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    http.on("PUT", `${API}users/friends/requests/ronin`, async () => {
      await held;
      return { status: 200, body: {} };
    });
    const row = (await screen.findByText("ronin")).closest(".friends-block-element") as HTMLElement;
    const button = within(row).getByRole("button", { name: "Принять" });
    fireEvent.click(button);
    // The same element takes the second click: the row beside a small spinner never sees it.
    expect(within(row).getByRole("button")).toBe(button);
    expect(within(button).getByRole("progressbar")).toBeInTheDocument();
    fireEvent.click(button);
    fireEvent.click(within(button).getByRole("progressbar"));
    release();
    await within(row).findByRole("button", { name: "Заявка принята" });
    expect(http.calls.filter((call) => call.method === "PUT")).toHaveLength(1);
    expect(selectCurrentPageLoading(store.getState())).toBe("index");
  });
});

describe("a received request whose sender name cannot be used", () => {
  it.each<[string, Partial<UserInfo>]>([
    ["no name", { id: "u-x", level: 44 }],
    ["an empty name", { id: "u-x", username: "", level: 44 }],
    ["a name of spaces", { id: "u-x", username: "   ", level: 44 }],
    ["a name of zero-width characters", { id: "u-x", username: "\u200b\u200d\ufeff", level: 44 }],
    ['the name "."', { id: "u-x", username: ".", level: 44 }],
    ['the name ".."', { id: "u-x", username: "..", level: 44 }],
  ])("with %s is listed without an accept button and without a picture address", async (_what, sender) => {
    setUp({ requests: { status: 200, body: [{ id: "request-x", sender }] } });
    const row = (await screen.findByText("44 уровень")).closest(".friends-block-element") as HTMLElement;
    expect(within(row).queryByRole("button")).toBeNull();
    const avatar = row.querySelector("img");
    expect(avatar).toHaveClass("picture-blank");
    expect(avatar?.getAttribute("src")).toMatch(/^data:/);
  });
});

describe("presence of a page the user has left", () => {
  it("is dropped when it arrives after the next page's", async () => {
    const now = Math.floor(Date.now() / 1000);
    const watching = (username: string, anime_title: string) => ({
      username,
      updated_at: now,
      anime_title,
      episode: 1,
      translation: "AniDUB",
      time: 5,
    });
    const { http } = setUp();
    let releaseFirst!: () => void;
    const first = new Promise<void>((resolve) => (releaseFirst = resolve));
    http.on("GET", presenceUrl(pageOf(0).map((u) => u.username)), async () => {
      await first;
      return { status: 200, body: [watching("friend0", "Первая")] };
    });
    http.on("GET", presenceUrl(pageOf(1).map((u) => u.username)), {
      status: 200,
      body: [watching("friend5", "Вторая")],
    });
    await screen.findByText("friend0");
    fireEvent.click(screen.getByText("2"));
    await screen.findByText("смотрит Вторая, 1 серия, AniDUB, 00:05");
    releaseFirst();
    await act(async () => {});
    await act(async () => {});
    expect(screen.getByText("смотрит Вторая, 1 серия, AniDUB, 00:05")).toBeInTheDocument();
  });
});

describe("user search", () => {
  const searchUrl = (text: string) => `${API}app2/users/search/${encodeURIComponent(text)}`;

  it("sends one request 1,500 ms after the last change, as one path segment, and shows the users found", async () => {
    vi.useFakeTimers();
    const { http, files } = setUp();
    http.on("GET", searchUrl("a/b?c#"), { status: 200, body: { content: [RONIN] } });
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "a/b" } });
    await act(async () => vi.advanceTimersByTime(USER_SEARCH_DELAY_MS - 1));
    fireEvent.change(field, { target: { value: "a/b?c#" } });
    expect(screen.getByText('Поиск "a/b?c#":')).toBeInTheDocument();
    expect(screen.queryByText("Заявки в друзья")).toBeNull();
    await act(async () => vi.advanceTimersByTime(USER_SEARCH_DELAY_MS));
    vi.useRealTimers();
    await screen.findByText("ronin");
    expect(http.calls.filter((call) => call.url.includes("search")).map((call) => call.url)).toEqual([
      `${API}app2/users/search/a%2Fb%3Fc%23`,
    ]);
    await waitFor(() => expect(files.get(USERS_FILE)).toContain('"ronin"'));
  });

  it("does not let a slower answer to an earlier text fill the results of a newer one", async () => {
    vi.useFakeTimers();
    const { http, files } = setUp();
    const KAZE: UserInfo = { id: "u-kaze", username: "kaze", level: 5 };
    let answerOld!: () => void;
    http.on("GET", searchUrl("ka"), () => new Promise((resolve) => (answerOld = () => resolve({ status: 200, body: { content: [KAZE] } }))));
    http.on("GET", searchUrl("ro"), { status: 200, body: { content: [RONIN] } });
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "ka" } });
    await act(async () => vi.advanceTimersByTime(USER_SEARCH_DELAY_MS));
    fireEvent.change(field, { target: { value: "ro" } });
    await act(async () => vi.advanceTimersByTime(USER_SEARCH_DELAY_MS));
    vi.useRealTimers();
    await screen.findByText("ronin");
    await act(async () => answerOld());
    // The late answer only reaches the user cache.
    await waitFor(() => expect(files.get(USERS_FILE)).toContain('"kaze"'));
    expect(screen.queryByText("kaze")).toBeNull();
    expect(screen.getByText("ronin")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("ends the search on a failure with no results, and sends nothing for a text cleared within the pause", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { http } = setUp();
    http.on("GET", searchUrl("zz"), { status: 500 });
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "zz" } });
    await act(async () => vi.advanceTimersByTime(USER_SEARCH_DELAY_MS));
    vi.useRealTimers();
    await waitFor(() => expect(screen.queryByRole("progressbar")).toBeNull());
    expect(document.querySelector(".index-block-content")?.childElementCount).toBe(0);

    vi.useFakeTimers();
    fireEvent.change(field, { target: { value: "q" } });
    fireEvent.change(field, { target: { value: "" } });
    await act(async () => vi.advanceTimersByTime(USER_SEARCH_DELAY_MS));
    expect(http.calls.filter((call) => call.url.includes("search")).map((call) => call.url)).toEqual([searchUrl("zz")]);
    expect(screen.getByText("Заявки в друзья")).toBeInTheDocument();
  });
});
