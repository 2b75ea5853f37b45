// Typed readers for everything that comes from outside: service answers and
// host files. A render must never meet a value of a type it does not expect,
// so each record is read here once, where it enters:
// - an entry of a list that is not a record is skipped;
// - a field of the wrong type is removed, so it reads as absent;
// - fields the UI does not know travel on unchanged (the caches write whole
//   records back to their files).
import type {
  Anime,
  AnimeTitles,
  Episode,
  EpisodeSave,
  EpisodeTranslation,
  Genre,
  InternetInfo,
  RecentSearchEntry,
  SkipMoment,
  Translation,
  UserInfo,
} from "./types";
import { filledText } from "./blank";

export type JsonRecord = Record<string, unknown>;

/** A plain record: neither null nor a list. */
export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Reads one value: the value as its type, or undefined when it is unusable. */
export type Reader<T> = (value: unknown) => T | undefined;

export const text: Reader<string> = (value) => (typeof value === "string" ? value : undefined);

/** A finite number; NaN and the infinities cannot be shown or compared. */
export const number: Reader<number> = (value) =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

export const boolean: Reader<boolean> = (value) => (typeof value === "boolean" ? value : undefined);

/** For the fields that the service sends as a number or as numeric text. */
export const numberOrText: Reader<number | string> = (value) => number(value) ?? text(value);

/**
 * The most entries kept of each kind of list from outside. Each is far above
 * what a real answer or host file holds, so only a runaway list is cut: a
 * page that drew, cached and wrote back 100,000 entries would freeze for a
 * minute. The entries after the bound are dropped with one warning a read.
 */
export const LIST_BOUNDS = {
  /** Titles of one answer or home block file: the service's pages hold 10 or 15. */
  titles: 1_000,
  /** The title cache "animes.json", which gathers every title the client has seen. */
  titleCache: 10_000,
  /** Episodes of one title: a long series has over 1,100. */
  episodes: 5_000,
  /** Translations of one episode. */
  translations: 1_000,
  /** Genres of one title. */
  genres: 100,
  /** Users of one answer: friends, received requests, search results. */
  users: 1_000,
  /** The user cache "users.json", which gathers every user met. */
  userCache: 10_000,
  /** Presence entries of one answer. */
  presence: 1_000,
  /** Skip moments of one episode. */
  skipMoments: 1_000,
  /** Sources or quality badges of one episode. */
  sources: 1_000,
  /** The recent searches in web storage, which keep five. */
  recentSearches: 100,
  /** Pager items of the friends list, five friends a page: a count is no list, but each page is an item drawn. */
  friendPages: 1_000,
} as const;

export type ListKind = keyof typeof LIST_BOUNDS;

/** The one line that says a list was cut to its bound. */
export function warnListCut(kind: ListKind, dropped: number): void {
  console.warn(`Список "${kind}" обрезан: оставлены первые ${LIST_BOUNDS[kind]} записей, отброшены ${dropped}`);
}

/** A list field: the entries that read, or undefined when the value is no list. */
export function listOf<T>(item: Reader<T>, kind: ListKind): Reader<T[]> {
  return (value) => (Array.isArray(value) ? readList(value, item, kind) : undefined);
}

/**
 * A list from outside: the entries that read, at most the bound of its kind;
 * anything but a list is an empty one.
 */
export function readList<T>(value: unknown, item: Reader<T>, kind: ListKind): T[] {
  if (!Array.isArray(value)) return [];
  const entries = value as unknown[];
  const bound = LIST_BOUNDS[kind];
  const list: T[] = [];
  for (let index = 0; index < entries.length; index++) {
    if (list.length === bound) {
      warnListCut(kind, entries.length - index);
      break;
    }
    const read = item(entries[index]);
    if (read !== undefined) list.push(read);
  }
  return list;
}

/** One reader per field of a record type; every field is named, so none is forgotten. */
export type FieldReaders<T> = { [K in keyof T]-?: Reader<NonNullable<T[K]>> };

/**
 * A reader for a record type: any record reads, each known field is replaced
 * by what its reader makes of it or removed when that is nothing. A record
 * whose required fields are missing is still a record; the caller decides
 * whether it can use it.
 */
export function recordOf<T>(fields: FieldReaders<T>): Reader<T> {
  const known = Object.entries(fields) as [string, Reader<unknown>][];
  return (value) => {
    if (!isRecord(value)) return undefined;
    const record: JsonRecord = { ...value };
    for (const [key, read] of known) {
      if (!Object.hasOwn(record, key)) continue;
      const field = read(record[key]);
      if (field === undefined) delete record[key];
      else record[key] = field;
    }
    return record as T;
  };
}

/** Like `recordOf`, but a record without a usable value in each of `required` does not read. */
export function recordWith<T>(fields: FieldReaders<T>, required: readonly (keyof T & string)[]): Reader<T> {
  const read = recordOf(fields);
  return (value) => {
    const record = read(value);
    if (record === undefined) return undefined;
    const fields = record as JsonRecord;
    return required.every((key) => Object.hasOwn(fields, key)) ? record : undefined;
  };
}

// ---------------------------------------------------------------------------
// The records of ui/core/types.ts.

// A name that draws nothing names nobody: it reads as absent.
export const readUser = recordOf<UserInfo>({ id: text, username: filledText, level: number });

export const readInternetInfo = recordOf<InternetInfo>({ ip: text, country: text, city: text });

const readTitles = recordOf<AnimeTitles>({ russian: text });
const readGenre = recordOf<Genre>({ name: text });

// A title without its id can be neither opened nor cached.
export const readAnime = recordWith<Anime>({
  id: number,
  titles: readTitles,
  poster: text,
  horizontal_poster: text,
  description: text,
  uhd: boolean,
  score: number,
  rating: text,
  genres: listOf(readGenre, "genres"),
  season: text,
  banned: boolean,
}, ["id"]);

export const readTranslation = recordOf<Translation>({ title: text, note: text });

// An entry without its translation names nothing that could be chosen or played.
const readEpisodeTranslation = recordWith<EpisodeTranslation>({ translation: readTranslation }, ["translation"]);

// An episode is chosen, played and followed by its number: without one it is nothing to show.
export const readEpisode = recordWith<Episode>({
  ID: numberOrText,
  number: number,
  season: number,
  picture: text,
  anime_id: number,
  translations: listOf(readEpisodeTranslation, "translations"),
}, ["number"]);

const readSavedEpisode = recordOf<EpisodeSave["episode"]>({ anime_id: number, number: number });

/** A saved position needs its episode: without one there is nothing to resume. */
export const readEpisodeSave = recordWith<EpisodeSave>({ episode: readSavedEpisode, time: number }, ["episode"]);

export const readSkipMoment = recordOf<SkipMoment>({
  id: numberOrText,
  from: number,
  to: number,
  momentType: text,
  translation: text,
  moderated: boolean,
});

// The id stays as stored: entries are told apart by it strictly, so one kept
// as text is another entry than the number, and removing it needs it as it is.
const readRecentSearchFields = recordOf<Omit<RecentSearchEntry, "anime_id">>({ title: text, pic: text });
export const readRecentSearchEntry: Reader<RecentSearchEntry> = (value) =>
  readRecentSearchFields(value) as RecentSearchEntry | undefined;

/** A user that can be shown and opened: one whose name is a text that draws something. */
export const readNamedUser: Reader<UserInfo> = (value) => {
  const user = readUser(value);
  return typeof user?.username === "string" ? user : undefined;
};

export const readAnimes = (value: unknown): Anime[] => readList(value, readAnime, "titles");
export const readEpisodes = (value: unknown): Episode[] => readList(value, readEpisode, "episodes");
