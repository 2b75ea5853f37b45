// The title cache "animes.json": every title the home blocks, the search and
// the anime page have seen, so that the anime page can show a title before the
// service answers. Each update is one read-change-write through the file's
// queue: the four home blocks and the search add titles at the same moment,
// and two overlapping rewrites of the whole list would lose one addition.
// A lookup stays outside that queue: with a large cache the home page's
// updates take seconds, and the anime page would wait for all of them. The
// host replaces the file in one rename, so a lookup always reads a whole list.
import { queueFileTask } from "./fileQueue";
import { readAnime, readList } from "./readers";
import { readJson, writeJson } from "./storage";
import type { Anime } from "./types";

export const ANIME_CACHE_FILE = "animes.json";

/** The cached list; a missing, unreadable or non-list file counts as empty. */
async function readCache(): Promise<Anime[]> {
  // A hand-edited file may hold anything; only records can be titles.
  return readList(await readJson<unknown>(ANIME_CACHE_FILE).catch(() => null), readAnime, "titleCache");
}

function inQueue<T>(task: () => Promise<T>, fallback: T): Promise<T> {
  return queueFileTask(ANIME_CACHE_FILE, task).catch((error: unknown) => {
    console.error("Ошибка кэша аниме:", error);
    return fallback;
  });
}

/** The cached title with exactly this id, or undefined. Never rejects. */
export async function getCachedAnime(id: number): Promise<Anime | undefined> {
  return (await readCache()).find((anime) => anime.id === id);
}

/**
 * Replaces the cached copy of one title by this fresher record, moved to the
 * end. Resolves once the file is written; never rejects.
 */
export function putCachedAnime(anime: Anime | null | undefined): Promise<void> {
  if (!anime) return Promise.resolve();
  return inQueue(async () => {
    const rest = (await readCache()).filter((cached) => cached.id !== anime.id);
    await writeJson(ANIME_CACHE_FILE, [...rest, anime]);
  }, undefined);
}

/**
 * Puts the titles not cached yet in front of the cache, in their order. A
 * title already cached keeps its entry: only the anime page's own fetch
 * refreshes one. Resolves once the file is written; never rejects.
 */
export function addCachedAnimes(animes: Anime[] | null | undefined): Promise<void> {
  if (!Array.isArray(animes) || animes.length === 0) return Promise.resolve();
  return inQueue(async () => {
    const cached = await readCache();
    const known = new Set(cached.map((anime) => anime.id));
    const added: Anime[] = [];
    for (const anime of animes) {
      if (typeof anime !== "object" || anime === null || known.has(anime.id)) continue;
      // One answer may list a title twice; the cache holds each title once.
      known.add(anime.id);
      added.push(anime);
    }
    // Nothing new: the file already holds exactly what would be written.
    if (added.length === 0) return;
    await writeJson(ANIME_CACHE_FILE, [...added, ...cached]);
  }, undefined);
}
