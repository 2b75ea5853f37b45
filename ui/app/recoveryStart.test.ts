import { beforeEach, describe, expect, test, vi } from "vitest";
import type { RecoveredRecord, WhereWatching } from "../core/recoveryRecord";
import { API_BASE } from "../core/settings";
import { makeStore, setPage } from "../core/store";
import type { Anime } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { openWhereRecovered } from "./recoveryStart";

const TITLE = { id: 4, titles: { russian: "Кусь" } } as Anime;
const TITLE_URL = `${API_BASE}anime/ids?ids=4`;
const WHERE: WhereWatching = { animeId: 4, episode: 3, translation: "AniDUB", time: 14, restored: false };
const PLAYER: RecoveredRecord = { kind: "player", where: WHERE };

let files: Map<string, string>;
let http: FakeHttp;
beforeEach(() => {
  files = installFakeBridge().serveFiles();
  http = installFakeHttp();
  localStorage.setItem("access", "a-1");
  localStorage.setItem("refresh", "r-1");
  localStorage.setItem("refreshTime", String(Date.now()));
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const fields = (store: ReturnType<typeof makeStore>) => store.getState().common.common;

describe("a page back from a recovery", () => {
  test.each([
    { what: "the title cache", cache: [TITLE], answer: undefined, asked: [] },
    { what: "the service", cache: [], answer: { status: 200, body: [TITLE] }, asked: [TITLE_URL] },
  ])("opens the player where it was, with the title from $what", async ({ cache, answer, asked }) => {
    files.set("animes.json", JSON.stringify(cache));
    if (answer) http.on("GET", TITLE_URL, answer);
    const store = makeStore();
    expect(await openWhereRecovered(PLAYER, store)).toBe(true);
    expect(http.calls.map((call) => call.url)).toEqual(asked);
    expect(fields(store).currentAnime?.id).toBe(4);
    expect(fields(store).pageProps).toEqual({
      id: 4,
      watch_save: { animeId: 4, episode: 3, time: 14, translation: "AniDUB" },
      recovered: true,
    });
    // Through the loading page, as every switch.
    expect(fields(store).currentPage).toBe("loading");
    expect(fields(store).currentPageLoading).toBe("player");
  });

  test.each<{ what: string; record: RecoveredRecord; signedOut?: boolean; answer?: FakeAnswer; elsewhere?: boolean }>([
    { what: "no record", record: { kind: "none" } },
    { what: "a malformed record", record: { kind: "malformed" } },
    { what: "a player that was itself restored", record: { kind: "player", where: { ...WHERE, restored: true } } },
    { what: "nobody signed in", record: PLAYER, signedOut: true },
    { what: "a title the service does not know", record: PLAYER, answer: { status: 200, body: [] } },
    { what: "a title the service answers another for", record: PLAYER, answer: { status: 200, body: [{ id: 5 }] } },
    { what: "no answer for the title", record: PLAYER, answer: { networkError: true } },
    { what: "the user gone elsewhere meanwhile", record: PLAYER, answer: { status: 200, body: [TITLE] }, elsewhere: true },
  ])("stays home after $what", async ({ record, signedOut, answer, elsewhere }) => {
    if (signedOut) localStorage.clear();
    const store = makeStore();
    http.on("GET", TITLE_URL, () => {
      if (elsewhere) store.dispatch(setPage("search"));
      return answer ?? { status: 200, body: [TITLE] };
    });
    expect(await openWhereRecovered(record, store)).toBe(false);
    expect(fields(store).currentAnime).toBeUndefined();
    expect(fields(store).pageProps).toEqual({});
    expect(fields(store).currentPageLoading).toBe(elsewhere ? "search" : "index");
  });
});
