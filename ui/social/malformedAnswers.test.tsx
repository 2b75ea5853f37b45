// Malformed service answers on the friends and profile pages: entries that are
// no records are skipped, fields of the wrong type read as absent, and the
// page still draws everything else.
import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { FriendsPage } from "./FriendsPage";
import { PROFILE_FAILED_TEXT, ProfilePage } from "./ProfilePage";

const API = "https://127.0.0.1:47801/";
const FRIENDS_URL = `${API}users/friends/my?size=5&page=0`;
const REQUESTS_URL = `${API}users/friends/requests/received?size=5&page=0`;
const presenceUrl = (names: string) => `${API}events/presense?users=${names}`;
const now = Math.floor(Date.now() / 1000);
const SAKURA = { id: "u-1", username: "sakura", level: 31 };
const KITSUNE = { id: "u-2", username: "kitsune", level: 7 };
const WATCHING = { username: "sakura", updated_at: now, anime_title: "Ван-Пис", episode: 3, translation: "AniDUB", time: 61 };
const ok = (body: unknown): FakeAnswer => ({ status: 200, body });

const settle = async () => {
  for (let i = 0; i < 10; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
};

const rowTexts = () => [...document.querySelectorAll(".friends-block-element")].map((row) => row.textContent);

beforeEach(() => {
  installFakeBridge().serveFiles();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("the friends page with malformed answers", () => {
  interface Case {
    friends?: unknown;
    presenceNames?: string;
    presence?: unknown;
    requests?: unknown;
    rows: string[];
  }
  const friendsOf = (...targets: unknown[]) => ({ content: targets.map((target) => ({ target })), count: targets.length });

  it.each<[string, Case]>([
    [
      "a null entry in the presence list",
      { presence: [null, WATCHING, 5], rows: ["sakuraсмотрит Ван-Пис, 3 серия, AniDUB, 01:01", "kitsune7 уровень"] },
    ],
    [
      "a presence entry with fields of the wrong type",
      {
        presence: [{ username: "kitsune", updated_at: { at: now }, anime_title: ["x"] }, { ...WATCHING, anime_title: 7, translation: null }],
        rows: ["sakuraсмотрит 3 серия, 01:01", "kitsuneонлайн"],
      },
    ],
    ["a presence answer that is no list", { presence: { sakura: WATCHING }, rows: ["sakura31 уровень", "kitsune7 уровень"] }],
    [
      "friends whose username is an object or a number and links that are no records",
      {
        friends: {
          content: [
            null,
            { target: { id: "u-3", username: { first: "x" }, level: 4 } },
            { target: null },
            7,
            { target: { id: "u-4", username: 5, level: 6 } },
            { target: SAKURA },
          ],
          count: 6,
        },
        presenceNames: "sakura",
        presence: [WATCHING],
        rows: ["sakuraсмотрит Ван-Пис, 3 серия, AniDUB, 01:01"],
      },
    ],
    [
      "friends whose names draw nothing, and a presence entry with a blank title and a negative position",
      {
        friends: friendsOf(
          { id: "u-3", username: "   ", level: 4 },
          SAKURA,
          { id: "u-4", username: "\u200b\u200c\u200d\u2060\ufeff", level: 6 },
          KITSUNE,
        ),
        presence: [{ ...WATCHING, anime_title: " \u200b ", translation: "\u2060", time: -30 }],
        rows: ["sakuraсмотрит 3 серия, 00:00", "kitsune7 уровень"],
      },
    ],
    [
      "an unreadable presence time before a fresher entry",
      {
        presence: [{ ...WATCHING, updated_at: "давно", anime_title: "Старое" }, { ...WATCHING, anime_title: "Свежее", episode: 2 }],
        rows: ["sakuraсмотрит Свежее, 2 серия, AniDUB, 01:01", "kitsune7 уровень"],
      },
    ],
    [
      "a friend list whose content is no list and whose count is text",
      { friends: { content: { target: SAKURA }, count: "много" }, presenceNames: "", presence: [], rows: [] },
    ],
    [
      "requests that are no records, without a sender, or with a level of the wrong type",
      {
        requests: [null, { id: "r-1", sender: null }, { id: "r-2", sender: { id: "u-9", username: "ronin", level: "17" } }, "r-3"],
        rows: ["sakura31 уровень", "kitsune7 уровень", "ronin уровеньПринять"],
      },
    ],
  ])("%s", async (_case, { friends = friendsOf(SAKURA, KITSUNE), presenceNames = "sakura,kitsune", presence = [], requests = [], rows }) => {
    const http = installFakeHttp();
    http.on("GET", FRIENDS_URL, ok(friends));
    http.on("GET", presenceUrl(presenceNames), ok(presence));
    http.on("GET", REQUESTS_URL, ok(requests));
    renderWithProviders(<FriendsPage />);
    await settle();
    expect(rowTexts()).toEqual(rows);
  });

  it("skips search results whose username is no text or draws nothing and entries that are no records", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const http = installFakeHttp();
      http.on("GET", FRIENDS_URL, ok(friendsOf()));
      http.on("GET", presenceUrl(""), ok([]));
      http.on("GET", REQUESTS_URL, ok([]));
      http.on(
        "GET",
        `${API}app2/users/search/ki`,
        ok({
          content: [
            null,
            { id: "u-5", username: { a: 1 }, level: 2 },
            { id: "u-6", username: "   ", level: 2 },
            KITSUNE,
            { id: "u-7", username: "\u200b\u2060", level: 2 },
            "x",
          ],
        }),
      );
      renderWithProviders(<FriendsPage />);
      const field = screen.getByLabelText("Поиск пользователей");
      await act(async () => {
        fireEvent.change(field, { target: { value: "ki" } });
        await vi.advanceTimersByTimeAsync(1500);
      });
      await settle();
      expect(rowTexts()).toEqual(["kitsune7 уровень"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the profile page with malformed answers", () => {
  const ME = { id: "me-1", username: "tester", level: 12 };
  it.each<[string, unknown, unknown, string]>([
    ["a null entry in the presence list", SAKURA, [null, WATCHING], "смотрит Ван-Пис, 3 серия, AniDUB, 01:01"],
    ["a presence list of nothing but junk", SAKURA, [null, 1, "sakura", []], ""],
    ["a presence entry with its title and translation of the wrong type", SAKURA, [{ ...WATCHING, anime_title: null, translation: 5 }], "смотрит 3 серия, 01:01"],
    ["a presence entry that names nothing watched", SAKURA, [{ username: "sakura", updated_at: now, anime_title: [], episode: "3", translation: {} }], ""],
    ["a user whose level is an object", { ...SAKURA, level: { value: 31 } }, [], ""],
  ])("%s", async (_case, user, presence, status) => {
    const http = installFakeHttp();
    http.on("GET", `${API}users/info/sakura`, ok(user));
    http.on("GET", `${API}users/friends/status/sakura`, ok("none"));
    http.on("GET", presenceUrl("sakura"), ok(presence));
    renderWithProviders(<ProfilePage />, { preloadedState: { userInfo: ME, pageProps: { username: "sakura" } } });
    await settle();
    expect(document.querySelector(".profile-avatar-block-info-username")?.textContent).toBe("@sakura");
    expect(document.querySelector(".profile-element-main-info-plays")?.textContent).toBe(status);
  });

  it("says the profile could not be loaded when the user answer is no record at all", async () => {
    const http = installFakeHttp();
    http.on("GET", `${API}users/info/sakura`, ok([SAKURA]));
    renderWithProviders(<ProfilePage />, { preloadedState: { userInfo: ME, pageProps: { username: "sakura" } } });
    await settle();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent(PROFILE_FAILED_TEXT);
  });
});
