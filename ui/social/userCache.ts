// The user cache "users.json": users met on the friends page and profiles
// fetched on their own, so that a profile can be shown before the service
// answers. Each id is kept at most once; nothing expires.
import { queueFileTask } from "../core/fileQueue";
import { isRecord, readList, readUser } from "../core/readers";
import { readJson, writeJson } from "../core/storage";
import type { UserInfo } from "../core/types";

export const USERS_FILE = "users.json";

// Callers hand in records already read; this only keeps out null and the like.
const isUser = (value: unknown): value is UserInfo => isRecord(value);

/** The cached list; a missing, unreadable or malformed file is an empty one. */
async function readCache(): Promise<UserInfo[]> {
  // Anything but a record would break the lookups and every later write.
  return readList(await readJson<unknown>(USERS_FILE).catch(() => null), readUser, "userCache");
}

/**
 * The cached user for a key: by `id` when the key holds "-" (ids do, names
 * usually not), else by `username`; null when none matches.
 */
export function findCachedUser(key: string): Promise<UserInfo | null> {
  return queueFileTask(USERS_FILE, async () => {
    const users = await readCache();
    const byId = key.includes("-");
    return users.find((user) => (byId ? user.id === key : user.username === key)) ?? null;
  });
}

/** Stores a freshly fetched user last, replacing any entry with its id. */
export function putCachedUser(user: UserInfo | null | undefined): Promise<void> {
  if (!isUser(user)) return Promise.resolve();
  return queueFileTask(USERS_FILE, async () => {
    const users = await readCache();
    await writeJson(USERS_FILE, [...users.filter((cached) => cached.id !== user.id), user]);
  });
}

/** Puts the users not cached yet in front, in their order; cached entries stay as they are. */
export function addCachedUsers(list: readonly UserInfo[] | null | undefined): Promise<void> {
  if (!Array.isArray(list) || list.length === 0) return Promise.resolve();
  return queueFileTask(USERS_FILE, async () => {
    const users = await readCache();
    const known = new Set(users.map((user) => user.id));
    const added: UserInfo[] = [];
    for (const user of list) {
      // The same user twice in one answer must not be stored twice either.
      if (!isUser(user) || known.has(user.id)) continue;
      known.add(user.id);
      added.push(user);
    }
    if (added.length > 0) await writeJson(USERS_FILE, [...added, ...users]);
  });
}
