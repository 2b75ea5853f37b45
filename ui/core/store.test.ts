import type { UnknownAction } from "@reduxjs/toolkit";
import { describe, expect, test } from "vitest";
import {
  addHomeBlock,
  makeStore,
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentEpisodes,
  selectCurrentPage,
  selectCurrentPageLoading,
  selectCurrentQualities,
  selectCurrentQuality,
  selectCurrentTranslation,
  selectFullscreen,
  selectHomePageLists,
  selectInternetInfo,
  selectPageProps,
  selectPlayerMessage,
  selectSkips,
  selectUserInfo,
  setCurrentAnime,
  setCurrentEpisode,
  setCurrentEpisodes,
  setCurrentQualities,
  setCurrentQuality,
  setCurrentTranslation,
  setFullscreen,
  setInternetInfo,
  setPage,
  setPage2,
  setPageProps,
  setPlayerMessage,
  setSkips,
  setUserInfo,
  type CommonFields,
  type RootState,
} from "./store";
import type { Anime, Episode, HomeBlock, Quality, SkipMoment } from "./types";

const anime: Anime = {
  id: 21,
  titles: { russian: "Ван-Пис" },
  poster: "https://127.0.0.1:47803/p.jpg",
  horizontal_poster: "",
  description: "[b]Пираты[/b]",
  uhd: true,
  score: 8.7,
  rating: "pg_13",
  genres: [{ name: "Приключения" }],
  season: "fall_1999",
  banned: false,
};
const episode: Episode = {
  ID: "e-1",
  number: 1,
  season: 1,
  picture: "https://127.0.0.1:47803/e1.jpg",
  anime_id: 21,
  translations: [{ translation: { title: "AniLibria", note: "voice" } }],
};
const quality: Quality = { quality: 1080, src: "https://127.0.0.1:47802/1080.m3u8", srcName: "velmora", tags: ["HLS"] };
const skip: SkipMoment = { id: 3, from: 80, to: 170, momentType: "Опенинг", translation: "AniLibria", moderated: true };
const block = (title: string, ids: number[]): HomeBlock => ({
  title,
  animes: ids.map((id) => ({ ...anime, id })),
});

const user = { id: "a-1", username: "neko", level: 4 };
const props = { id: 5, watch_save: { animeId: 5, episode: 2, time: 61 } };
const translation = { title: "AniLibria", note: "voice" };
const internet = { ip: "127.0.0.1", country: "DE", city: "Berlin" };
const homeBlock = block("Лучшее", [9]);

// Every action with its payload and the fields it must change, to exactly these values.
const actionRows: { name: string; action: UnknownAction; changes: Partial<CommonFields> }[] = [
  { name: "setFullscreen", action: setFullscreen(true), changes: { fullscreen: true } },
  { name: "setPage", action: setPage("search"), changes: { currentPage: "loading", currentPageLoading: "search" } },
  { name: "setPage2", action: setPage2("search"), changes: { currentPage: "search" } },
  { name: "setPageProps", action: setPageProps(props), changes: { pageProps: props } },
  { name: "setCurrentAnime", action: setCurrentAnime(anime), changes: { currentAnime: anime } },
  { name: "setCurrentEpisodes", action: setCurrentEpisodes([episode]), changes: { currentEpisodes: [episode] } },
  { name: "setCurrentEpisode", action: setCurrentEpisode(episode), changes: { currentEpisode: episode } },
  { name: "setCurrentTranslation", action: setCurrentTranslation(translation), changes: { currentTranslation: translation } },
  { name: "setCurrentQualities", action: setCurrentQualities([quality]), changes: { currentQualities: [quality] } },
  { name: "setCurrentQuality", action: setCurrentQuality(quality), changes: { currentQuality: quality } },
  { name: "setSkips", action: setSkips([skip]), changes: { skips: [skip] } },
  { name: "setPlayerMessage", action: setPlayerMessage("Видео недоступно"), changes: { playerMessage: "Видео недоступно" } },
  { name: "addHomeBlock", action: addHomeBlock(homeBlock), changes: { homePageLists: [homeBlock] } },
  { name: "setUserInfo", action: setUserInfo(user), changes: { userInfo: user } },
  { name: "setInternetInfo", action: setInternetInfo(internet), changes: { internetInfo: internet } },
];

// Each selector reads its own field: every field gets a distinct value and
// each selector must return exactly that value.
const selectorRows: [keyof CommonFields, (state: RootState) => unknown][] = [
  ["fullscreen", selectFullscreen],
  ["currentPage", selectCurrentPage],
  ["currentPageLoading", selectCurrentPageLoading],
  ["pageProps", selectPageProps],
  ["currentAnime", selectCurrentAnime],
  ["currentEpisodes", selectCurrentEpisodes],
  ["currentEpisode", selectCurrentEpisode],
  ["currentTranslation", selectCurrentTranslation],
  ["currentQualities", selectCurrentQualities],
  ["currentQuality", selectCurrentQuality],
  ["skips", selectSkips],
  ["playerMessage", selectPlayerMessage],
  ["homePageLists", selectHomePageLists],
  ["userInfo", selectUserInfo],
  ["internetInfo", selectInternetInfo],
];

describe("the common slice", () => {
  test("starts with the fifteen fields in order and their initial values", () => {
    const state = makeStore().getState();
    expect(Object.entries(state.common.common)).toEqual([
      ["fullscreen", false],
      ["currentPage", "index"],
      ["currentPageLoading", "index"],
      ["pageProps", {}],
      ["currentAnime", undefined],
      ["currentEpisodes", undefined],
      ["currentEpisode", undefined],
      ["currentTranslation", undefined],
      ["currentQualities", undefined],
      ["currentQuality", undefined],
      ["skips", undefined],
      ["playerMessage", undefined],
      ["homePageLists", []],
      ["userInfo", undefined],
      ["internetInfo", undefined],
    ]);
  });

  test.each(actionRows)("$name is common/$name and changes only its fields", ({ name, action, changes }) => {
    expect(action.type).toBe(`common/${name}`);
    const store = makeStore();
    const before = store.getState().common.common;

    store.dispatch(action);

    expect(store.getState().common.common).toEqual({ ...before, ...changes });
  });

  test("the actions store their payloads as given, not copies", () => {
    const store = makeStore();
    store.dispatch(setPageProps(props));
    store.dispatch(setCurrentAnime(anime));
    store.dispatch(setUserInfo(user));
    expect(selectPageProps(store.getState())).toBe(props);
    expect(selectCurrentAnime(store.getState())).toBe(anime);
    expect(selectUserInfo(store.getState())).toBe(user);
  });

  test("covers all fifteen actions and fifteen selectors", () => {
    expect(new Set(actionRows.map((row) => row.name)).size).toBe(15);
    expect(new Set(selectorRows.map(([field]) => field)).size).toBe(15);
  });

  test.each(selectorRows)("the selector of %s returns that field as stored", (field, select) => {
    const distinct = Object.fromEntries(selectorRows.map(([name]) => [name, { field: name }]));
    const state = { common: { common: distinct } } as unknown as RootState;
    expect(select(state)).toBe(distinct[field]);
  });

  test.each([
    { name: "setPageProps", set: setPageProps({ id: 1 }), clear: setPageProps(), select: selectPageProps },
    { name: "setCurrentAnime", set: setCurrentAnime(anime), clear: setCurrentAnime(), select: selectCurrentAnime },
    { name: "setPlayerMessage", set: setPlayerMessage("x"), clear: setPlayerMessage(), select: selectPlayerMessage },
    { name: "setUserInfo", set: setUserInfo(user), clear: setUserInfo(), select: selectUserInfo },
  ] as { name: string; set: UnknownAction; clear: UnknownAction; select: (state: RootState) => unknown }[])(
    "$name with nothing leaves the field absent",
    ({ set, clear, select }) => {
      const store = makeStore();
      store.dispatch(set);
      store.dispatch(clear);
      expect(select(store.getState())).toBeUndefined();
    },
  );

  test("setPage starts a switch and setPage2 completes it", () => {
    const store = makeStore();
    const started = setPage("anime");
    expect(started.type).toBe("common/setPage");

    store.dispatch(started);
    expect(selectCurrentPage(store.getState())).toBe("loading");
    expect(selectCurrentPageLoading(store.getState())).toBe("anime");

    store.dispatch(setPage2("anime"));
    expect(selectCurrentPage(store.getState())).toBe("anime");
    expect(selectCurrentPageLoading(store.getState())).toBe("anime");
  });

  test("setUserInfo with null signs out without touching the page", () => {
    const store = makeStore();
    store.dispatch(setPage2("friends"));
    store.dispatch(setUserInfo({ id: "a-1", username: "neko", level: 1 }));
    store.dispatch(setUserInfo(null));
    expect(selectUserInfo(store.getState())).toBeNull();
    expect(selectCurrentPage(store.getState())).toBe("friends");
  });

  test("stored values are frozen", () => {
    const store = makeStore();
    const props = { id: 7 };
    store.dispatch(setPageProps(props));
    expect(Object.isFrozen(selectPageProps(store.getState()))).toBe(true);
  });
});

describe("addHomeBlock", () => {
  test("appends a block with a new title", () => {
    const store = makeStore();
    const first = block("Сейчас смотрят", [1]);
    const second = block("Лучшее", [2]);
    store.dispatch(addHomeBlock(first));
    store.dispatch(addHomeBlock(second));

    const lists = selectHomePageLists(store.getState());
    expect(lists).toEqual([first, second]);
    expect(addHomeBlock(first).type).toBe("common/addHomeBlock");
  });

  test("replaces the block of a title already present and moves it to the end", () => {
    const store = makeStore();
    store.dispatch(addHomeBlock(block("Сейчас смотрят", [1])));
    store.dispatch(addHomeBlock(block("Доступно в 4К", [2])));
    store.dispatch(addHomeBlock(block("Онгоинги", [3])));
    const before = selectHomePageLists(store.getState());

    const fresh = block("Сейчас смотрят", [4, 5]);
    store.dispatch(addHomeBlock(fresh));

    const after = selectHomePageLists(store.getState());
    expect(after.map((b) => b.title)).toEqual(["Доступно в 4К", "Онгоинги", "Сейчас смотрят"]);
    expect(after[2]).toBe(fresh);
    // A new list, so readers of the old one re-render.
    expect(after).not.toBe(before);
  });

  test("compares titles exactly", () => {
    const store = makeStore();
    store.dispatch(addHomeBlock(block("Доступно в 4К", [1]))); // Cyrillic К
    store.dispatch(addHomeBlock(block("Доступно в 4K", [2]))); // Latin K
    store.dispatch(addHomeBlock(block("доступно в 4К", [3])));
    expect(selectHomePageLists(store.getState())).toHaveLength(3);
  });
});
