import { act, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { makeStore, selectPlayerMessage, setPlayerMessage } from "../core/store";
import { renderWithProviders } from "../test/renderWithProviders";
import { PlayerAlert } from "./PlayerAlert";

beforeEach(() => {
  vi.useFakeTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("PlayerAlert", () => {
  test.each([{ message: undefined }, { message: "" }])("message $message: a hidden bubble and no timer", ({ message }) => {
    renderWithProviders(<PlayerAlert />, { preloadedState: { playerMessage: message } });
    expect(screen.getByRole("status")).toHaveClass("player_alert", "hidden");
    expect(vi.getTimerCount()).toBe(0);
  });

  test("a message set 8 s after another is cleared 2 s later by the earlier timer", () => {
    const { store } = renderWithProviders(<PlayerAlert />);
    act(() => store.dispatch(setPlayerMessage("Загрузка...")));
    expect(screen.getByRole("status")).toHaveTextContent("Загрузка...");
    expect(screen.getByRole("status")).not.toHaveClass("hidden");
    advance(8_000);
    act(() => store.dispatch(setPlayerMessage("Видеоматериал не найден.")));
    advance(1_999);
    expect(screen.getByRole("status")).toHaveTextContent("Видеоматериал не найден.");
    advance(1);
    expect(selectPlayerMessage(store.getState())).toBe("");
    expect(screen.getByRole("status")).toHaveClass("hidden");
    // The second message's own timer still fires, and clears whatever shows then.
    act(() => store.dispatch(setPlayerMessage("Третье")));
    advance(8_000);
    expect(selectPlayerMessage(store.getState())).toBe("");
  });

  test("a closed player's timer leaves the message of a player reopened within 10 s", () => {
    const store = makeStore();
    const first = renderWithProviders(<PlayerAlert />, { store });
    act(() => store.dispatch(setPlayerMessage("Загрузка...")));
    advance(2_000);
    first.unmount();
    expect(vi.getTimerCount()).toBe(0);

    advance(1_000);
    renderWithProviders(<PlayerAlert />, { store });
    act(() => store.dispatch(setPlayerMessage("Снова загрузка")));
    advance(9_000);
    expect(selectPlayerMessage(store.getState())).toBe("Снова загрузка");
    advance(1_000);
    expect(selectPlayerMessage(store.getState())).toBe("");
  });
});
