import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { Anime, Episode } from "../core/types";
import { renderWithProviders } from "../test/renderWithProviders";
import { PlayerTime } from "./PlayerTime";

const anime = { id: 5, titles: { russian: "Клинок, рассекающий демонов" } } as Anime;
const episode = { ID: 5003, number: 3, season: 1, anime_id: 5 } as Episode;

let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  writeText = vi.fn().mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});

function renderTime(time: number, duration: number, buff = false) {
  return renderWithProviders(<PlayerTime time={time} duration={duration} buff={buff} />, {
    preloadedState: { currentAnime: anime, currentEpisode: episode },
  });
}

describe("PlayerTime", () => {
  test.each([
    { time: 0, duration: 1440, buff: false },
    { time: 12, duration: 0, buff: false },
    { time: 12, duration: Number.NaN, buff: false },
    { time: 12, duration: 1440, buff: true },
  ])("position $time, length $duration, buffering $buff: loading", ({ time, duration, buff }) => {
    renderTime(time, duration, buff);
    expect(document.querySelector(".time_time")).toHaveTextContent(/^загрузка\.\.\.$/);
  });

  test("shows the rounded position and length in three spans", () => {
    renderTime(83.6, 3725.4);
    expect(document.querySelector(".time_time_current")).toHaveTextContent(/^01:24$/);
    expect(document.querySelector(".time_time_div")).toHaveTextContent(/^\/$/);
    expect(document.querySelector(".time_time_duration")).toHaveTextContent(/^01:02:05$/);
  });

  test("a click copies the moment, the title, the episode and the web site", () => {
    renderTime(83.6, 1440);
    fireEvent.click(screen.getByText("01:24"));
    expect(writeText).toHaveBeenCalledExactlyOnceWith(
      "Момент: 01:24 / 24:00\nАниме: Клинок, рассекающий демонов\nЭпизод: 3\nСмотри на 127.0.0.1:47804",
    );
  });

  test("a click while loading copies 00:00 and ~ for the missing length; a refusal is ignored", async () => {
    writeText.mockRejectedValue(new DOMException("denied", "NotAllowedError"));
    renderTime(0, Number.NaN);
    fireEvent.click(screen.getByText("загрузка..."));
    expect(writeText.mock.calls[0]?.[0]).toMatch(/^Момент: 00:00 \/ ~\n/);
    await Promise.resolve();
  });
});
