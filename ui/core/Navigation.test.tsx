import { fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { renderWithProviders, stateWith } from "../test/renderWithProviders";
import { Navigation } from "./Navigation";
import { MEDIA_BASE } from "./settings";
import {
  makeStore,
  selectCurrentPage,
  selectCurrentPageLoading,
  selectPageProps,
  selectUserInfo,
  type CommonFields,
} from "./store";
import type { UserInfo } from "./types";

const user: UserInfo = { id: "a-1", username: "neko", level: 3 };

let files: Map<string, string>;
beforeEach(() => {
  files = installFakeBridge().serveFiles({ "userinfo.json": JSON.stringify(user) });
  vi.spyOn(console, "log").mockImplementation(() => {});
});

function renderNavigation(fields: Partial<CommonFields> = {}) {
  const store = makeStore(stateWith({ userInfo: user, pageProps: { id: 9 }, ...fields }));
  return renderWithProviders(<Navigation />, { store });
}

const pageButton = (label: string) => screen.getByRole("button", { name: new RegExp(label) });
const userBlock = () => document.querySelector(".nav-user") as HTMLElement;

describe("Navigation", () => {
  test("is absent on the player page and drawn on the loading page", () => {
    const { container } = renderNavigation({ currentPage: "player" });
    expect(container).toBeEmptyDOMElement();
    renderNavigation({ currentPage: "loading", currentPageLoading: "player" });
    expect(screen.getByRole("navigation")).toBeInTheDocument();
  });

  test("lists the four pages with their icons, top to bottom", () => {
    renderNavigation();
    const buttons = within(screen.getByRole("navigation")).getAllByRole("button").filter((b) => b.tagName === "BUTTON");
    expect(buttons.map((button) => button.textContent)).toEqual([
      "searchПоиск",
      "homeГлавная",
      "bookmarkБиблиотека",
      "group_searchДрузья",
    ]);
  });

  test.each([
    { page: "index", active: "Главная" },
    { page: "search", active: "Поиск" },
    { page: "my", active: "Библиотека" },
    { page: "friends", active: "Друзья" },
    { page: "loading", active: null },
    { page: "profile", active: null },
  ])("on the page $page the active button is $active", ({ page, active }) => {
    renderNavigation({ currentPage: page });
    const marked = document.querySelectorAll(".navigation-button.active");
    expect([...marked].map((button) => button.textContent?.replace(/^\w+/, ""))).toEqual(active ? [active] : []);
  });

  test("a page button starts a switch and keeps the page parameters", () => {
    const { store } = renderNavigation();
    fireEvent.click(pageButton("Друзья"));
    expect(selectCurrentPage(store.getState())).toBe("loading");
    expect(selectCurrentPageLoading(store.getState())).toBe("friends");
    expect(selectPageProps(store.getState())).toEqual({ id: 9 });
  });

  test("labels and the user block show only while the pointer is over the strip", () => {
    renderNavigation();
    const hidden = () => [...document.querySelectorAll(".closed_no_display")];
    expect(hidden()).toHaveLength(5);
    expect(hidden().filter((element) => element.classList.contains("hover"))).toEqual([]);

    fireEvent.mouseEnter(screen.getByRole("navigation"));
    expect(hidden().every((element) => element.classList.contains("hover"))).toBe(true);

    fireEvent.mouseLeave(screen.getByRole("navigation"));
    expect(hidden().filter((element) => element.classList.contains("hover"))).toEqual([]);
  });

  test.each([
    { record: user, level: "3 уровень" },
    { record: { id: "b-2", username: "kitsune" } as UserInfo, level: " уровень" },
  ])("shows $record.username with the line '$level' and the avatar", ({ record, level }) => {
    renderNavigation({ userInfo: record });
    const block = userBlock();
    expect(within(block).getByText(record.username)).toHaveClass("nav-user-info-username");
    expect(block.querySelector(".nav-user-info-info")?.textContent).toBe(level);
    expect(block.querySelector("img.nav-user-avatar")).toHaveAttribute(
      "src",
      `${MEDIA_BASE}media/user/${record.username}/60`,
    );
  });

  test("the user name opens the own profile", () => {
    const { store } = renderNavigation();
    fireEvent.click(screen.getByText("neko"));
    expect(selectCurrentPageLoading(store.getState())).toBe("profile");
    expect(selectPageProps(store.getState())).toEqual({ username: "neko" });
  });

  test("the settings control opens the settings page only", async () => {
    const { store } = renderNavigation();
    const dispatched = vi.spyOn(store, "dispatch");
    await userEvent.click(screen.getByText("settings"));
    expect(dispatched.mock.calls.map(([action]) => action)).toEqual([
      { type: "common/setPageProps", payload: { username: "neko" } },
      { type: "common/setPage", payload: "settings" },
    ]);
  });

  test("a click on the settings control that comes before any hover opens the settings, not the profile", () => {
    const { store } = renderNavigation();
    fireEvent.click(screen.getByText("settings"));
    expect(selectCurrentPageLoading(store.getState())).toBe("settings");
  });

  test("while the pointer is over the settings control a click on the block opens no profile", () => {
    const { store } = renderNavigation();
    fireEvent.mouseEnter(screen.getByText("settings").parentElement as HTMLElement);
    fireEvent.click(userBlock());
    expect(selectCurrentPage(store.getState())).toBe("index");

    fireEvent.mouseLeave(screen.getByText("settings").parentElement as HTMLElement);
    fireEvent.click(userBlock());
    expect(selectCurrentPageLoading(store.getState())).toBe("profile");
  });

  test("sign-out empties the tokens before it forgets the user, and switches no page", async () => {
    for (const [key, value] of [["access", "a"], ["refresh", "r"], ["refreshTime", "1"]]) localStorage.setItem(key, value);
    const { store } = renderNavigation();
    const tokensWhenUserCleared: (string | null)[] = [];
    store.subscribe(() => {
      if (selectUserInfo(store.getState()) === null) {
        tokensWhenUserCleared.push(localStorage.getItem("access"), localStorage.getItem("refresh"), localStorage.getItem("refreshTime"));
      }
    });

    await userEvent.click(screen.getByText("logout"));

    expect(selectUserInfo(store.getState())).toBeNull();
    expect(tokensWhenUserCleared).toEqual(["", "", ""]);
    expect(selectCurrentPage(store.getState())).toBe("index");
    expect(selectPageProps(store.getState())).toEqual({ id: 9 });
    expect(files.get("userinfo.json")).toBe(JSON.stringify(user));
  });
});
