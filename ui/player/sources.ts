// Where an episode's video comes from: the three source lookups on the second
// API host, the order of qualities and translations, the quality texts and the
// checks a source passes before it is played.
import { apiClient } from "../core/api";
import { ALT_CONNECTION_KEY } from "../core/playerPreferences";
import { numberOrText, readList, recordOf, text } from "../core/readers";
import { ANILIBRIA_SOURCE, ANILIBRIA_TRANSLATION_TITLE, SOURCES_API_BASE } from "../core/settings";
import type { Quality, Translation } from "../core/types";
import type { AdditionalSource } from "./types";

/** Translations offered first, compared exactly. */
export const PREFERRED_TRANSLATIONS: readonly string[] = [
  ANILIBRIA_TRANSLATION_TITLE,
  "Studio Band",
  "ТО Дубляжная",
  "AniDUB",
];

export const NOT_FOUND_MESSAGE = "Видеоматериал не найден. Попробуйте сменить серию или озвучку.";
export const ONLY_AUTH_MESSAGE = "Видеоматериал доступен только для зарегистрированных пользователей.";
export const REPORT_CLASSIFICATION = "v3_get_sources;";
/** Sent when the caller knows no client address. */
export const PLACEHOLDER_IP = "1.1.1.1";
const KODIK_SOURCE = "kodik";

/** A quality number from a record that may carry numeric text or nothing. */
function qualityNumber(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isNaN(number) ? 0 : number;
}

const LABELS: ReadonlyMap<number, string> = new Map([
  [240, "Низкое"],
  [360, "Низкое"],
  [480, "Среднее"],
  [576, "Хорошее"],
  [720, "Хорошее"],
  [1080, "Высокое"],
  [1440, "Ультра"],
  [2160, "Ультра-эпическое"],
]);
const AI_QUALITIES: ReadonlySet<number> = new Set([576, 1440, 2160]);

export function qualityLabel(quality: number | string): string {
  const number = Number(quality);
  return LABELS.get(number) ?? String(number);
}

export function qualityText(quality: number | string): string {
  return `${Number(quality)}p`;
}

/** Tags that mark an upscaled quality. */
export function aiTags(quality: number | string): string[] {
  return AI_QUALITIES.has(Number(quality)) ? ["AI"] : [];
}

/** Highest quality first; a missing record or field counts as 0. */
export function compareQualityDesc(a: Quality | undefined, b: Quality | undefined): number {
  return qualityNumber(b?.quality) - qualityNumber(a?.quality);
}

/** Preferred translations first; the rest keep their order (for a stable sort). */
export function compareTranslationPriority(a: Translation | undefined, b: Translation | undefined): number {
  const rank = (t: Translation | undefined) => (t && PREFERRED_TRANSLATIONS.includes(t.title) ? 0 : 1);
  return rank(a) - rank(b);
}

/** The message that stops a source from playing, or null when it may play. */
export function checkSource(src: string | undefined): string | null {
  if (!src) return NOT_FOUND_MESSAGE;
  if (src === "only_auth") return ONLY_AUTH_MESSAGE;
  return null;
}

function encodeQuery(pairs: [string, string][]): string {
  return pairs.map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(value)}`).join("&");
}

function failureMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : String(error);
}

/** Sends an error report and returns at once; the report's own fate is ignored. */
export function reportError(classification: string, parts: string[] | string): void {
  const error = Array.isArray(parts) ? parts.join("; ") : parts;
  apiClient.post(`${SOURCES_API_BASE}reports/catch/`, { classification, error }).catch(() => {});
}

async function lookupList(url: string): Promise<unknown[]> {
  const response = await apiClient.get<unknown>(url);
  if (!Array.isArray(response.data)) throw new TypeError("The answer is not a list");
  return response.data;
}

const readOwnUpload = recordOf<AdditionalSource>({
  quality: numberOrText,
  src: text,
  uploader: text,
  translation: text,
});

type FallbackItem = Pick<Quality, "quality" | "src" | "srcName">;

const readFallbackItem = recordOf<FallbackItem>({
  quality: numberOrText,
  src: text,
  srcName: text,
});

function randomWhole(): string {
  return String(Math.floor(Math.random() * 1000));
}

/** Anilibria and Kodik answers: exactly the four fields of a quality. */
function toFallbackQuality({ quality, src, srcName }: FallbackItem): Quality {
  const number = Number(quality);
  return {
    quality: number,
    src,
    srcName,
    tags: [qualityLabel(number), `Источник: ${String(srcName)}`],
  };
}

function toOwnQuality(upload: AdditionalSource): Quality {
  return {
    ...upload,
    srcName: "velmora",
    tags: [
      `Загрузил: ${String(upload.uploader ?? "")}`,
      qualityLabel(upload.quality),
      upload.translation ?? "",
      ...aiTags(upload.quality),
    ],
  };
}

const hasQuality = (list: Quality[], wanted: number[]) =>
  list.some((item) => wanted.includes(qualityNumber(item.quality)));

/**
 * Collects the playable variants of an episode, lowest quality first. Never
 * fails: a failed lookup is reported and counts as an empty answer.
 */
export async function resolveSources(
  animeId: number,
  episode: number,
  translation: string,
  ip = "",
): Promise<Quality[]> {
  const address = ip || PLACEHOLDER_IP;
  const path = `${animeId}/${episode}`;
  const translationPair: [string, string] = ["translation", translation];

  let own: Quality[] = [];
  const ownBase = `${SOURCES_API_BASE}kodik/additional/${path}`;
  const alt = localStorage.getItem(ALT_CONNECTION_KEY) ?? "";
  try {
    const items = await lookupList(`${ownBase}?${encodeQuery([translationPair, ["alt", alt]])}`);
    // Entries that are no records are skipped; a field of the wrong type reads as absent.
    own = readList(items, readOwnUpload, "sources").map(toOwnQuality);
  } catch (error) {
    reportError(REPORT_CLASSIFICATION, ["velmora", failureMessage(error), `${ownBase}?${encodeQuery([translationPair])}`]);
  }

  const fallbackBase = `${SOURCES_API_BASE}videos/sources/${path}`;
  const fallback = async (source: string, reportName: string): Promise<Quality[]> => {
    const query = encodeQuery([translationPair, ["source", source], ["ip", address], ["rnd", randomWhole()]]);
    try {
      return readList(await lookupList(`${fallbackBase}?${query}`), readFallbackItem, "sources").map(toFallbackQuality);
    } catch (error) {
      reportError(REPORT_CLASSIFICATION, [reportName, failureMessage(error)]);
      return [];
    }
  };

  let anilibria: Quality[] = [];
  if (translation.toLowerCase() === ANILIBRIA_SOURCE && !hasQuality(own, [720, 1080])) {
    anilibria = await fallback(ANILIBRIA_SOURCE, "anilibria");
  }

  let kodik: Quality[] = [];
  if (!hasQuality([...own, ...anilibria], [576, 720, 1080])) {
    kodik = await fallback(KODIK_SOURCE, "kodik");
  }

  return [...own, ...anilibria, ...kodik].sort((a, b) => qualityNumber(a.quality) - qualityNumber(b.quality));
}
