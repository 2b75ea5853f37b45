import { act } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { EventsRef } from "../core/eventsSocket";
import { setCurrentEpisode, setCurrentTranslation } from "../core/store";
import type { Anime, Episode } from "../core/types";
import type { WebSocketConnection } from "../core/websocket";
import { installFakeHttp, type FakeHttp } from "../test/fakeHttp";
import { renderHookWithProviders } from "../test/renderWithProviders";
import { useProgressSaving } from "./useProgressSaving";

const API = "https://127.0.0.1:47801/";
const ANIME = { id: 7, titles: { russian: "Кусь" } } as Anime;
const episodeOf = (number: number): Episode => ({ ID: number, number, season: 1, picture: "", anime_id: 7, translations: [] });

let http: FakeHttp;
beforeEach(() => {
  vi.useFakeTimers();
  http = installFakeHttp();
  http.on("POST", `${API}episodes/saves/save`, { status: 200, body: {} });
  return () => vi.useRealTimers();
});

const saves = () => http.calls.filter((call) => call.url === `${API}episodes/saves/save`).map((call) => call.body);
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function mount({ hasData = true, time = 120.5, wsRef }: { hasData?: boolean; time?: number; wsRef?: EventsRef } = {}) {
  const playbackRef = { current: { currentTime: time, duration: 1440 } };
  const playback = { hasData: vi.fn(() => hasData) };
  const view = renderHookWithProviders(() => useProgressSaving({ playback, playbackRef, wsRef }), {
    preloadedState: { currentAnime: ANIME, currentEpisode: episodeOf(1), currentTranslation: { title: "AniDUB", note: "voice" } },
  });
  return { ...view, playbackRef, playback };
}

describe("saving the watch position", () => {
  test.each([
    { what: "before the source has data", hasData: false, time: 120.5 },
    { what: "at position 0", hasData: true, time: 0 },
    { what: "at an unknown position", hasData: true, time: Number.NaN },
  ])("sends nothing $what", async ({ hasData, time }) => {
    mount({ hasData, time });
    await advance(14_100 * 3);
    expect(saves()).toEqual([]);
  });

  test("sends the position every 14,100 ms to the service and over the events connection", async () => {
    const sent: string[] = [];
    const connection = { send: async (text: string) => void sent.push(text) } as unknown as WebSocketConnection;
    mount({ wsRef: { current: connection } });
    await advance(14_099);
    expect(saves()).toEqual([]);
    await advance(1);
    expect(saves()).toEqual([{ anime_id: 7, number: 1, translation: "AniDUB", time: 121, duration: 1440 }]);
    expect(sent.map((text) => JSON.parse(text))).toEqual([
      {
        key: "send_watch_data",
        value: { anime_id: 7, episode: 1, translation: "AniDUB", time: 121, agent: "Desktop App", anime_title: "Кусь" },
      },
    ]);
    await advance(14_100);
    expect(saves()).toHaveLength(2);
  });

  test.each([
    { change: "episode", action: setCurrentEpisode(episodeOf(2)) },
    { change: "translation", action: setCurrentTranslation({ title: "Studio Band", note: "voice" }) },
  ])("starts its clock afresh after a change of $change", async ({ action }) => {
    const { store } = mount();
    await advance(7_000);
    act(() => void store.dispatch(action));
    // The old schedule would fire 7,100 ms from here.
    await advance(14_099);
    expect(saves()).toEqual([]);
    await advance(1);
    expect(saves()).toHaveLength(1);
  });

  test("stops when the page closes", async () => {
    const { unmount } = mount();
    unmount();
    await advance(14_100 * 2);
    expect(saves()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
