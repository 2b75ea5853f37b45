import { screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Anime } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { RecentlyWatchedPage } from "./RecentlyWatchedPage";

const API = "https://127.0.0.1:47801/";
const IDS = Array.from({ length: 20 }, (_, i) => 101 + i);
const FIRST_15 = IDS.slice(0, 15);

const anime = (id: number): Anime => ({
  id,
  titles: { russian: `Тайтл ${id}` },
  poster: "",
  horizontal_poster: "",
  description: "",
  uhd: false,
  score: 0,
  rating: "none",
  genres: [],
  season: "",
  banned: false,
});

function showLibrary(saves: FakeAnswer, titles: FakeAnswer = { status: 200, body: FIRST_15.map(anime) }) {
  // No bridge call is expected: the titles do not go to the title cache.
  const bridge = installFakeBridge();
  const http = installFakeHttp();
  http.on("GET", `${API}episodes/saves/recently`, saves);
  http.on("GET", `${API}anime/ids?ids=${FIRST_15.join(",")}`, titles);
  renderWithProviders(<RecentlyWatchedPage />);
  return { http, bridge };
}

describe("RecentlyWatchedPage", () => {
  it("asks for the first 15 of 20 watched titles and shows them as cards in the answer's order", async () => {
    const { http, bridge } = showLibrary({ status: 200, body: IDS });
    await screen.findByText("Тайтл 115");
    const titles = screen.getAllByText(/^Тайтл \d+$/).map((element) => element.textContent);
    expect(titles).toEqual(FIRST_15.map((id) => `Тайтл ${id}`));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(http.calls.map((call) => call.url)).toEqual([
      `${API}episodes/saves/recently`,
      `${API}anime/ids?ids=${FIRST_15.join(",")}`,
    ]);
    expect(bridge.calls).toEqual([]);
  });

  it.each<[string, FakeAnswer, FakeAnswer | undefined]>([
    ["the saves", { status: 500 }, undefined],
    ["the titles", { status: 200, body: IDS }, { status: 502 }],
  ])("shows the heading alone when %s cannot be loaded", async (_what, saves, titles) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    showLibrary(saves, titles);
    expect(screen.getByText("Недавно смотрели")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("progressbar")).toBeNull());
    expect(document.querySelector(".index-block-content")?.childElementCount).toBe(0);
  });
});
