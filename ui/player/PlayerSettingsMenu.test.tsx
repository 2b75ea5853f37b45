import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { selectCurrentQuality } from "../core/store";
import type { Quality } from "../core/types";
import { renderWithProviders } from "../test/renderWithProviders";
import { PlayerSettingsMenu, type PlayerSettingsMenuProps } from "./PlayerSettingsMenu";

const hls720: Quality = { quality: 720, src: "https://media/hls/index.m3u8", srcName: "Kodik", tags: ["Хорошее", "Источник: Kodik"] };
const mp4360: Quality = { quality: 360, src: "https://media/clip.mp4", srcName: "Kodik", tags: [] };
// The same playlist as the 720 entry, listed again by another source.
const hls480: Quality = { quality: 480, src: hls720.src, srcName: "AniLibria", tags: undefined as unknown as string[] };

function renderMenu(state: string, props: Partial<PlayerSettingsMenuProps> = {}) {
  const setSettingsMenuState = vi.fn();
  const setSpeed = vi.fn();
  const view = renderWithProviders(
    <PlayerSettingsMenu
      settingsMenuState={state}
      setSettingsMenuState={setSettingsMenuState}
      uiOpacity={10}
      speed={1}
      setSpeed={setSpeed}
      {...props}
    />,
    { preloadedState: { currentQualities: [hls720, hls480, mp4360], currentQuality: hls720 } },
  );
  return { ...view, setSettingsMenuState, setSpeed };
}

const box = () => document.querySelector<HTMLElement>(".video_obj");
const rows = () => [...document.querySelectorAll<HTMLElement>(".video_obj_content > .button")];
const row = (text: string) => rows().find((element) => element.textContent?.endsWith(text)) as HTMLElement;
const rowTexts = () => rows().map((element) => element.textContent);

describe("PlayerSettingsMenu", () => {
  test("closed: nothing at all, not even the closing layer", () => {
    const { container } = renderMenu("");
    expect(container).toBeEmptyDOMElement();
  });

  test.each([
    {
      state: "menu",
      boxClass: "settings video_obj",
      texts: ["slow_motion_videoСкорость воспроизведения", "high_qualityКачество", "more_horizОстальное"],
    },
    { state: "speed", boxClass: "settings video_obj speed", texts: ["arrow_backНазад", "0.25", "0.5", "1", "1.25", "1.5", "2"] },
    {
      state: "quality",
      boxClass: "settings video_obj quality",
      texts: ["arrow_backНазад", "720pХорошееИсточник: Kodik", "480p", "360p"],
    },
    { state: "other", boxClass: "settings video_obj other", texts: ["arrow_backНазад", "deployed_code_accountИнформация для разработчиков"] },
    { state: "test", boxClass: "settings video_obj", texts: ["arrow_backНазад"] },
    { state: "episodes", boxClass: "settings video_obj episodes", texts: [] },
    { state: "translations", boxClass: "settings video_obj translations", texts: [] },
  ])("$state: box $boxClass with its rows", ({ state, boxClass, texts }) => {
    renderMenu(state);
    expect(box()?.className).toBe(boxClass);
    expect(document.querySelector(".video_obj_content")?.classList.contains("menu")).toBe(state === "menu");
    expect(rowTexts()).toEqual(texts);
  });

  test.each([
    { text: "Скорость воспроизведения", next: "speed" },
    { text: "Качество", next: "quality" },
    { text: "Остальное", next: "other" },
  ])("the menu row $text leads to $next", ({ text, next }) => {
    const { setSettingsMenuState } = renderMenu("menu");
    fireEvent.click(row(text));
    expect(setSettingsMenuState).toHaveBeenCalledExactlyOnceWith(next);
  });

  test.each(["speed", "quality", "other", "test"])("Назад from %s leads to the menu", (state) => {
    const { setSettingsMenuState } = renderMenu(state);
    fireEvent.click(row("Назад"));
    expect(setSettingsMenuState).toHaveBeenCalledExactlyOnceWith("menu");
  });

  test("other leads to the developers' panel", () => {
    const { setSettingsMenuState } = renderMenu("other");
    fireEvent.click(row("Информация для разработчиков"));
    expect(setSettingsMenuState).toHaveBeenCalledExactlyOnceWith("test");
  });

  test.each(["menu", "quality", "episodes", "translations"])("a click outside the box closes it from %s", (state) => {
    const { setSettingsMenuState } = renderMenu(state);
    fireEvent.click(document.querySelector(".settings_closer") as HTMLElement);
    expect(setSettingsMenuState).toHaveBeenCalledExactlyOnceWith("");
  });

  test.each([
    { speed: 1, choice: "1.5", value: 1.5 },
    { speed: 0.25, choice: "0.25", value: 0.25 },
  ])("at speed $speed, choosing $choice sets $value and closes", ({ speed, choice, value }) => {
    const { setSpeed, setSettingsMenuState } = renderMenu("speed", { speed });
    expect(rows().filter((element) => element.classList.contains("active")).map((element) => element.textContent)).toEqual([
      String(speed),
    ]);
    fireEvent.click(row(choice));
    expect(setSpeed).toHaveBeenCalledExactlyOnceWith(value);
    expect(setSettingsMenuState).toHaveBeenCalledExactlyOnceWith("");
  });

  test("quality rows: marked by src, tags only when there are some, a click switches and closes", () => {
    const { store, setSettingsMenuState } = renderMenu("quality");
    const qualityRows = [...document.querySelectorAll<HTMLElement>(".qua_button.button")];
    expect(qualityRows.map((element) => element.classList.contains("active"))).toEqual([true, true, false]);
    expect(qualityRows.map((element) => element.querySelectorAll(".tags .tag").length)).toEqual([2, 0, 0]);
    expect(qualityRows[1]?.querySelector(".tags")).toBeNull();
    fireEvent.click(screen.getByText("360p"));
    expect(selectCurrentQuality(store.getState())).toBe(mp4360);
    expect(setSettingsMenuState).toHaveBeenCalledExactlyOnceWith("");
  });

  test("the box fades with the controls and stays clickable", () => {
    const { setSettingsMenuState } = renderMenu("menu", { uiOpacity: 0 });
    expect(box()?.style.opacity).toBe("0");
    fireEvent.click(row("Качество"));
    expect(setSettingsMenuState).toHaveBeenCalledWith("quality");
  });
});
