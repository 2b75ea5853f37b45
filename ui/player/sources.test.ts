import { describe, expect, it, vi } from "vitest";
import type { Quality, Translation } from "../core/types";
import { installFakeHttp, type FakeAnswer } from "../test/fakeHttp";
import {
  aiTags,
  checkSource,
  compareQualityDesc,
  compareTranslationPriority,
  qualityLabel,
  qualityText,
  resolveSources,
} from "./sources";

const BASE = "https://127.0.0.1:47802/";
const REPORT = `${BASE}reports/catch/`;
const own = (anime: number, episode: number, query: string) => `${BASE}kodik/additional/${anime}/${episode}?${query}`;
const other = (anime: number, episode: number, query: string) => `${BASE}videos/sources/${anime}/${episode}?${query}`;
const upload = (quality: number | string, extra: Record<string, unknown> = {}) => ({
  quality,
  src: `https://cdn.test/${quality}.m3u8`,
  uploader: "kitsune",
  translation: "AniLibria",
  ...extra,
});
const found = (quality: number | string, srcName: string) => ({ quality, src: `https://${srcName}.test/${quality}`, srcName });

interface ResolverCase {
  name: string;
  translation: string;
  ip?: string;
  alt?: string;
  /** Answers by lookup: an answer or a list (status 200). */
  answers: { velmora?: FakeAnswer | unknown[]; anilibria?: FakeAnswer | unknown[]; kodik?: FakeAnswer | unknown[] };
  /** The lookups made, in order. */
  requests: string[];
  reports?: { classification: string; error: string }[];
  /** The result's `quality` values, in order. */
  qualities: number[];
}

// Math.random gives 0.123 and then 0.9999: rnd 123, then 999.
const CASES: ResolverCase[] = [
  {
    name: "capitalised Anilibria title still selects its lookup; Kodik follows without 576/720/1080",
    translation: "AniLibria",
    answers: { velmora: [], anilibria: [found(480, "AniLibria")], kodik: [found(360, "Kodik")] },
    requests: [
      own(5, 2, "translation=AniLibria&alt="),
      other(5, 2, "translation=AniLibria&source=anilibria&ip=1.1.1.1&rnd=123"),
      other(5, 2, "translation=AniLibria&source=kodik&ip=1.1.1.1&rnd=999"),
    ],
    qualities: [360, 480],
  },
  {
    name: "own 1080 for the Anilibria translation: no fallback at all",
    translation: "AniLibria",
    answers: { velmora: [upload(1080)] },
    requests: [own(5, 2, "translation=AniLibria&alt=")],
    qualities: [1080],
  },
  {
    name: "own 576 for the Anilibria translation: Anilibria looked up, Kodik not",
    translation: "AniLibria",
    answers: { velmora: [upload(576)], anilibria: [found(480, "AniLibria")] },
    requests: [
      own(5, 2, "translation=AniLibria&alt="),
      other(5, 2, "translation=AniLibria&source=anilibria&ip=1.1.1.1&rnd=123"),
    ],
    qualities: [480, 576],
  },
  {
    name: "own 576 for another translation: no fallback",
    translation: "Studio Band",
    answers: { velmora: [upload(576, { translation: "Studio Band" })] },
    requests: [own(5, 2, "translation=Studio%20Band&alt=")],
    qualities: [576],
  },
  {
    name: "own 480 only: Kodik looked up and both lists kept, ascending",
    translation: "Studio Band",
    ip: "10.0.0.7",
    alt: "true",
    answers: { velmora: [upload(480)], kodik: [found("720", "Kodik"), found(360, "Kodik")] },
    requests: [
      own(5, 2, "translation=Studio%20Band&alt=true"),
      other(5, 2, "translation=Studio%20Band&source=kodik&ip=10.0.0.7&rnd=123"),
    ],
    qualities: [360, 480, 720],
  },
  {
    name: "Anilibria's own 720 as text stops the Kodik lookup",
    translation: "anilibria",
    answers: { velmora: [], anilibria: [found("720", "AniLibria")] },
    requests: [
      own(5, 2, "translation=anilibria&alt="),
      other(5, 2, "translation=anilibria&source=anilibria&ip=1.1.1.1&rnd=123"),
    ],
    qualities: [720],
  },
  {
    name: "own lookup fails: three-part report with the URL without alt; fallbacks run",
    translation: "AniLibria",
    alt: "true",
    answers: { velmora: { status: 500, body: {} }, anilibria: [found(1080, "AniLibria")] },
    requests: [
      own(5, 2, "translation=AniLibria&alt=true"),
      REPORT,
      other(5, 2, "translation=AniLibria&source=anilibria&ip=1.1.1.1&rnd=123"),
    ],
    reports: [
      {
        classification: "v3_get_sources;",
        error: `velmora; Request failed with status code 500; ${own(5, 2, "translation=AniLibria")}`,
      },
    ],
    qualities: [1080],
  },
  {
    name: "answers that are not lists count as failed lookups",
    translation: "Ёж & Co/1",
    answers: { velmora: { status: 200, body: { items: [] } }, kodik: { status: 200, text: "<html>" } },
    requests: [
      own(5, 2, "translation=%D0%81%D0%B6%20%26%20Co%2F1&alt="),
      REPORT,
      other(5, 2, "translation=%D0%81%D0%B6%20%26%20Co%2F1&source=kodik&ip=1.1.1.1&rnd=123"),
      REPORT,
    ],
    reports: [
      {
        classification: "v3_get_sources;",
        error: `velmora; The answer is not a list; ${own(5, 2, "translation=%D0%81%D0%B6%20%26%20Co%2F1")}`,
      },
      { classification: "v3_get_sources;", error: "kodik; The answer is not a list" },
    ],
    qualities: [],
  },
  {
    name: "every lookup fails on the network: two reports, an empty result",
    translation: "AniLibria",
    answers: { velmora: [], anilibria: { networkError: true }, kodik: { status: 404, body: {} } },
    requests: [
      own(5, 2, "translation=AniLibria&alt="),
      other(5, 2, "translation=AniLibria&source=anilibria&ip=1.1.1.1&rnd=123"),
      REPORT,
      other(5, 2, "translation=AniLibria&source=kodik&ip=1.1.1.1&rnd=999"),
      REPORT,
    ],
    reports: [
      { classification: "v3_get_sources;", error: "anilibria; Network Error" },
      { classification: "v3_get_sources;", error: "kodik; Request failed with status code 404" },
    ],
    qualities: [],
  },
];

function asAnswer(answer: FakeAnswer | unknown[] | undefined): FakeAnswer {
  if (answer === undefined) return { status: 200, body: [] };
  return Array.isArray(answer) ? { status: 200, body: answer } : answer;
}

describe("resolveSources", () => {
  it.each(CASES)("$name", async (c) => {
    const http = installFakeHttp();
    if (c.alt !== undefined) localStorage.setItem("player_alt_conn", c.alt);
    const random = vi.spyOn(Math, "random");
    random.mockReturnValueOnce(0.123).mockReturnValueOnce(0.9999);
    const url = (u: string) => u.split("?")[0];
    for (const request of c.requests) {
      if (request === REPORT) continue;
      const lookup = request.includes("source=kodik")
        ? c.answers.kodik
        : request.includes("source=") ? c.answers.anilibria : c.answers.velmora;
      http.on("GET", request, asAnswer(lookup));
    }
    http.on("POST", REPORT, { status: 200, body: { received: true } });

    const result = await resolveSources(5, 2, c.translation, c.ip);
    // The reports are not awaited by the resolver.
    await vi.waitFor(() => expect(http.calls).toHaveLength(c.requests.length));

    expect(http.calls.map((call) => (call.method === "POST" ? url(call.url) : call.url))).toEqual(c.requests);
    expect(http.calls.every((call) => call.via === "apiClient")).toBe(true);
    expect(http.calls.filter((call) => call.method === "POST").map((call) => call.body)).toEqual(c.reports ?? []);
    expect(result.map((q) => Number(q.quality))).toEqual(c.qualities);
  });

  it("builds the tags and keeps the fields of own uploads; fallback records hold four fields", async () => {
    const http = installFakeHttp();
    vi.spyOn(Math, "random").mockReturnValue(0);
    http.on("GET", own(1, 1, "translation=Studio%20Band&alt="), {
      status: 200,
      body: [upload(1440, { translation: undefined, note: "extra" }), upload(480, { translation: "Studio Band" })],
    });
    http.on("GET", other(1, 1, "translation=Studio%20Band&source=kodik&ip=1.1.1.1&rnd=0"), {
      status: 200,
      body: [{ ...found("360", "Kodik"), size: 12 }],
    });

    const result = await resolveSources(1, 1, "Studio Band", "");

    expect(result).toEqual([
      { quality: 360, src: "https://Kodik.test/360", srcName: "Kodik", tags: ["Низкое", "Источник: Kodik"] },
      {
        ...upload(480, { translation: "Studio Band" }),
        srcName: "velmora",
        tags: ["Загрузил: kitsune", "Среднее", "Studio Band"],
      },
      {
        ...upload(1440, { translation: undefined, note: "extra" }),
        srcName: "velmora",
        tags: ["Загрузил: kitsune", "Ультра", "", "AI"],
      },
    ]);
  });
});

describe("quality order and texts", () => {
  const q = (quality: number | string | undefined) => ({ quality, src: "", srcName: "", tags: [] }) as unknown as Quality;

  it("sorts the highest quality first, counting what is missing as 0 and keeping equal ones in place", () => {
    const list = [q(480), q("1080"), q(undefined), q(2160), q("480"), q(0)];
    const sorted = [...list].sort(compareQualityDesc);
    expect(sorted.map((item) => item.quality)).toEqual([2160, "1080", 480, "480", undefined, 0]);
    expect(compareQualityDesc(undefined, q(360))).toBeGreaterThan(0);
  });

  it("puts preferred translations first and leaves the others in their order", () => {
    const t = (title: string): Translation => ({ title, note: "voice" });
    const list = [t("Zeta"), t("AniDUB"), t("Alpha"), t("AniLibria"), t("anidub"), t("ТО Дубляжная"), t("Studio Band")];
    expect(list.sort(compareTranslationPriority).map((x) => x.title)).toEqual([
      "AniDUB",
      "AniLibria",
      "ТО Дубляжная",
      "Studio Band",
      "Zeta",
      "Alpha",
      "anidub",
    ]);
  });

  it.each([
    [240, "Низкое", []],
    [360, "Низкое", []],
    [480, "Среднее", []],
    [576, "Хорошее", ["AI"]],
    ["720", "Хорошее", []],
    [1080, "Высокое", []],
    [1440, "Ультра", ["AI"]],
    [2160, "Ультра-эпическое", ["AI"]],
    [900, "900", []],
  ])("quality %s reads %s", (quality, label, tags) => {
    expect(qualityLabel(quality)).toBe(label);
    expect(aiTags(quality)).toEqual(tags);
    expect(qualityText(quality)).toBe(`${Number(quality)}p`);
  });

  it.each([
    [undefined, "Видеоматериал не найден. Попробуйте сменить серию или озвучку."],
    ["", "Видеоматериал не найден. Попробуйте сменить серию или озвучку."],
    ["only_auth", "Видеоматериал доступен только для зарегистрированных пользователей."],
    ["https://cdn.test/a.m3u8", null],
  ])("source %j is checked to %j", (src, message) => {
    expect(checkSource(src)).toBe(message);
  });
});
