import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { API_BASE } from "../core/settings";
import { selectCurrentEpisode, selectCurrentTranslation, setCurrentAnime, setCurrentTranslation } from "../core/store";
import type { Anime, Episode, Translation } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import type { CommonFields } from "../core/store";
import { PlayerSettingsMenu } from "./PlayerSettingsMenu";
import type { AdditionalSourceInfo } from "./types";

// A known priority, so that the panel's use of the comparator shows in the order.
vi.mock("./sources", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./sources")>()),
  compareTranslationPriority: (a: Translation, b: Translation) =>
    Number(b.title === "AniDUB") - Number(a.title === "AniDUB"),
}));

const A: Translation = { title: "Studio Band", note: "voice" };
const B: Translation = { title: "Crunchyroll", note: "subtitles" };
const C: Translation = { title: "AniDUB", note: "voice" };

const anime = { id: 5, titles: { russian: "Тест" } } as Anime;
const episode = (number: number, id = 5000 + number): Episode => ({
  ID: id,
  number,
  season: 1,
  picture: `https://media/episodes/5/${number}.png`,
  anime_id: 5,
  translations: [{ translation: A }, { translation: B }, { translation: C }],
});
// Listed out of number order: rows count positions, not numbers.
const episodes = [episode(1), episode(5), episode(12), episode(2)];

// An own 2160 upload of episode 5 in A, a 1080 one of episode 2 in B, and a
// 2160 one sent with its quality as text, which the exact test does not take.
const badgeList: AdditionalSourceInfo[] = [
  { translation: A.title, episode: 5, anime_id: 5, quality: 2160 },
  { translation: B.title, episode: 2, anime_id: 5, quality: 1080 },
  { translation: C.title, episode: 1, anime_id: 5, quality: "2160" },
  // Another title's episode with the same number: never this title's badge.
  { translation: A.title, episode: 12, anime_id: 6, quality: 2160 },
];

let http: FakeHttp;
let files: Map<string, string>;
beforeEach(() => {
  http = installFakeHttp();
  http.on("GET", `${API_BASE}kodik/velmora/list/5`, { status: 200, body: badgeList });
  files = installFakeBridge().serveFiles();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

/** The overlay as the player holds it: its state lives outside the menu. */
function Overlay({ initial }: { initial: string }) {
  const [state, setState] = useState(initial);
  return (
    <>
      <output data-testid="state">{state}</output>
      <button type="button" onClick={() => setState(state ? "" : initial)}>
        toggle
      </button>
      <PlayerSettingsMenu settingsMenuState={state} setSettingsMenuState={setState} uiOpacity={10} speed={1} setSpeed={() => {}} />
    </>
  );
}

function openPanel(panel: "episodes" | "translations", fields: Partial<CommonFields> = {}) {
  return renderWithProviders(<Overlay initial={panel} />, {
    preloadedState: {
      currentAnime: anime,
      currentEpisodes: episodes,
      currentEpisode: episodes[0],
      currentTranslation: A,
      ...fields,
    },
  });
}

const rows = () => [...document.querySelectorAll<HTMLElement>(".episode_button")];
const badgesOf = (element: HTMLElement | undefined) =>
  [...(element?.querySelectorAll(".episode_button_badge") ?? [])].map((badge) => badge.textContent);
const listRequests = () => http.calls.filter((call) => call.url.startsWith(`${API_BASE}kodik/velmora/list/`));
const badgesLoaded = () => waitFor(() => expect(document.querySelector(".episode_button_badge")).not.toBeNull());

describe("EpisodesPanel", () => {
  test("rows by position, with picture, number, season and Выбрано on the current one", () => {
    openPanel("episodes", { currentEpisode: episode(12) });
    expect(rows().map((row) => row.querySelector(".episode_button_pre")?.textContent)).toEqual(["1", "2", "3", "4"]);
    const third = rows()[2];
    expect(third).toHaveClass("button", "episode_button", "active");
    expect(third?.querySelector("img")).toHaveAttribute("src", "https://media/episodes/5/12.png");
    expect(third).toHaveTextContent("12 эпизод");
    expect(third).toHaveTextContent("1 сезон");
    expect(rows().map((row) => row.textContent?.includes("Выбрано"))).toEqual([false, false, true, false]);
  });

  test("a picture that fails to load, or none, is a dark fill, not the broken-image icon with its alternative text", () => {
    openPanel("episodes", { currentEpisodes: [episode(1), { ...episode(2), picture: "" }] });
    const [failing, missing] = rows().map((row) => row.querySelector("img") as HTMLImageElement);
    expect(failing).not.toHaveClass("picture-blank");
    fireEvent.error(failing);
    for (const image of [failing, missing]) {
      expect(image).toHaveClass("picture-blank");
      expect(image.getAttribute("src")).toMatch(/^data:image\/gif;base64,/);
      expect(image).toHaveAttribute("alt", "");
    }
  });

  test.each([
    { current: A, badges: [[], ["4K"], [], []] },
    { current: B, badges: [[], [], [], ["1080p"]] },
    // C's only upload sends its quality as text, which the exact test does not take.
    { current: C, badges: [[], [], [], []] },
  ])("with $current.title current the episodes carry $badges", async ({ current, badges }) => {
    const { store } = openPanel("episodes");
    await badgesLoaded();
    act(() => store.dispatch(setCurrentTranslation(current)));
    expect(rows().map(badgesOf)).toEqual(badges);
  });

  test("a click changes the episode, keeps the translation and leaves the panel open", () => {
    const { store } = openPanel("episodes");
    fireEvent.click(rows()[3] as HTMLElement);
    expect(selectCurrentEpisode(store.getState())).toBe(episodes[3]);
    expect(selectCurrentTranslation(store.getState())).toBe(A);
    expect(screen.getByTestId("state")).toHaveTextContent("episodes");
    expect(rows()[3]).toHaveClass("active");
    expect(rows()[3]).toHaveTextContent("Выбрано");
  });

  test("the badge list loads at each open and when the title changes, and a failure keeps it", async () => {
    const { store } = openPanel("episodes");
    await badgesLoaded();
    http.on("GET", `${API_BASE}kodik/velmora/list/6`, { status: 500, body: { error: "down" } });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    act(() => store.dispatch(setCurrentAnime({ ...anime, id: 6 })));
    await waitFor(() => expect(logged).toHaveBeenCalled());
    expect(listRequests().map((call) => call.url.split("/").pop())).toEqual(["5", "6"]);
    expect(rows().map(badgesOf)).toEqual([[], ["4K"], [], []]);

    act(() => store.dispatch(setCurrentAnime(anime)));
    fireEvent.click(screen.getByRole("button", { name: "toggle" }));
    expect(rows()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "toggle" }));
    await waitFor(() => expect(listRequests()).toHaveLength(4));
  });
  test("a late answer for the previous title is dropped", async () => {
    let answerFirst: (answer: { status: number; body: unknown }) => void = () => {};
    http.on("GET", `${API_BASE}kodik/velmora/list/5`, () => new Promise((resolve) => (answerFirst = resolve)));
    http.on("GET", `${API_BASE}kodik/velmora/list/6`, { status: 200, body: [] });
    const { store } = openPanel("episodes");
    act(() => store.dispatch(setCurrentAnime({ ...anime, id: 6 })));
    await waitFor(() => expect(listRequests()).toHaveLength(2));
    await act(async () => answerFirst({ status: 200, body: badgeList }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(document.querySelector(".episode_button_badge")).toBeNull();
  });
});

describe("TranslationsPanel", () => {
  test("rows sorted by priority, with their kind, badges for any episode and Выбрано", async () => {
    openPanel("translations", { currentEpisode: episodes[0] });
    await badgesLoaded();
    const titles = rows().map((row) => row.querySelector(".episode_button_info_title")?.textContent);
    expect(titles).toEqual(["AniDUB", "Studio Band", "Crunchyroll"]);
    expect(rows().map((row) => row.querySelector(".episode_button_info_sub")?.textContent)).toEqual([
      "Озвучка",
      "Озвучка",
      "Субтитры",
    ]);
    // "4K" on A although episode 1 is current; C's quality as text earns nothing.
    expect(rows().map(badgesOf)).toEqual([[], ["4K"], ["1080p"]]);
    expect(rows().map((row) => row.classList.contains("active"))).toEqual([false, true, false]);
    expect(rows().map((row) => row.textContent?.includes("Выбрано"))).toEqual([false, true, false]);
  });

  test("a click switches the translation, remembers it for the title and leaves the panel open", async () => {
    const { store } = openPanel("translations");
    fireEvent.click(screen.getByText("Crunchyroll"));
    expect(selectCurrentTranslation(store.getState())).toBe(B);
    expect(localStorage.getItem("translation_5")).toBe("Crunchyroll");
    expect(screen.getByTestId("state")).toHaveTextContent("translations");
    expect(rows()[2]).toHaveTextContent("Выбрано");
    await waitFor(() =>
      expect(JSON.parse(files.get("local-storage.json") ?? "{}")).toMatchObject({ translation_5: "Crunchyroll" }),
    );
  });

  test("without a current episode the list is empty", () => {
    openPanel("translations", { currentEpisode: undefined });
    expect(rows()).toEqual([]);
  });
});
