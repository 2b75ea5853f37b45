// Everything the UI keeps between runs: host files (JSON texts the host stores
// by bare file name), web storage with its mirror in a host file, and the
// token store.
import { invoke } from "./bridge";
import { isRecord } from "./readers";

/** The host file that holds a copy of the whole web storage. */
export const MIRROR_FILE = "local-storage.json";

/**
 * Stores a value as a host file, 2-space indented. Never rejects: a failed
 * write is reported on the console and the caller carries on.
 */
export async function writeJson(filename: string, data: unknown): Promise<void> {
  try {
    // Serialised before the first await, so the file gets the value as it is now.
    const text = JSON.stringify(data, null, 2);
    await invoke<null>("write_json", { filename, data: text });
    console.log("Данные сохранены!");
  } catch (error) {
    console.error("Ошибка сохранения:", error);
  }
}

/**
 * Reads a host file and parses it. Rejects with an Error whose message is
 * "null" when the file cannot be read or holds no JSON; callers substitute
 * their own empty value.
 */
export async function readJson<T = unknown>(filename: string): Promise<T> {
  try {
    const text = await invoke<string>("read_json", { filename });
    if (typeof text !== "string") throw new TypeError(`read_json answered ${String(text)}`);
    return JSON.parse(text) as T;
  } catch (error) {
    console.error("Ошибка загрузки:", error);
    throw new Error("null", { cause: error });
  }
}

/** Every web-storage key with its value, in the order web storage lists them. */
export function snapshotLocalStorage(): Record<string, string> {
  const entries: [string, string][] = [];
  for (let index = 0; index < localStorage.length; index++) {
    const key = localStorage.key(index);
    if (key !== null) entries.push([key, localStorage.getItem(key) ?? ""]);
  }
  // fromEntries keeps a key such as "__proto__" as an ordinary key.
  return Object.fromEntries(entries);
}

/**
 * Sets one web-storage item per key of the record, in the record's order. A
 * number or boolean is stored as its text; any other value that is no text
 * (null, a list, a record) is skipped, since its text would mean nothing.
 */
export function applyLocalStorage(record: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(record)) {
    if (typeof value === "string" || typeof value === "number" || typeof value === "boolean") {
      localStorage.setItem(key, String(value));
    }
  }
}

/**
 * The one way the UI writes web storage: sets the item, then rewrites the
 * mirror file without waiting for it. A full storage throws to the caller
 * before any mirror write starts.
 */
export function setLocalItem(key: string, value: string): void {
  localStorage.setItem(key, value);
  void writeJson(MIRROR_FILE, snapshotLocalStorage());
}

/** Copies the mirror file back into web storage; adds and overwrites, never removes. */
export async function loadLocalStorage(): Promise<void> {
  const data = await readJson<unknown>(MIRROR_FILE).catch(() => null);
  if (data === null) return;
  // Only a record of keys can be restored; a list or a bare value would turn
  // into keys "0", "1", … and poison the storage.
  if (!isRecord(data)) {
    console.error("Ошибка загрузки: local-storage.json holds no record");
    return;
  }
  try {
    applyLocalStorage(data);
  } catch (error) {
    console.error("Ошибка восстановления хранилища:", error);
  }
}

// ---------------------------------------------------------------------------
// Token store. Each token is kept as a cookie and as a web-storage item of the
// same name. This web view keeps no cookies for the UI's own scheme (reading
// them gives ""), so every read falls back to web storage.

export const ACCESS_TOKEN_LIFETIME_S = 43_200;
export const REFRESH_TOKEN_LIFETIME_S = 604_800;
export const REFRESH_TIME_LIFETIME_S = 518_400;

// The characters a cookie value may hold as it is. Tokens can arrive from a
// deep link, so a value with ";" or the like could otherwise add attributes of
// its own to the cookie line; such a value is kept in web storage only.
const COOKIE_VALUE = /^[\x21\x23-\x2B\x2D-\x3A\x3C-\x5B\x5D-\x7E]*$/;

/** Writes a token's cookie (a lifetime of 0 or less deletes it) and its web-storage item. */
export function storeToken(name: string, value: string, maxAgeSeconds: number): void {
  try {
    if (!COOKIE_VALUE.test(value)) throw new TypeError(`${name} is not a valid cookie value`);
    document.cookie = `${name}=${value}; max-age=${maxAgeSeconds}`;
  } catch (error) {
    console.error("Ошибка записи cookie:", error);
  }
  try {
    setLocalItem(name, value);
  } catch (error) {
    console.error("Ошибка записи токена:", error);
  }
}

/** A token's value from its cookie, else from web storage; null when there is none. */
export function readToken(name: string): string | null {
  try {
    for (const cookie of document.cookie.split("; ")) {
      const separator = cookie.indexOf("=");
      if (separator < 0 || cookie.slice(0, separator) !== name) continue;
      const value = cookie.slice(separator + 1);
      if (value) return value;
      break;
    }
  } catch (error) {
    console.error("Ошибка чтения cookie:", error);
  }
  return localStorage.getItem(name);
}

export const getAccessToken = (): string | null => readToken("access");
export const getRefreshToken = (): string | null => readToken("refresh");
export const getRefreshTime = (): string | null => readToken("refreshTime");

/** Stores a fresh token pair and the time it was stored (three mirror writes). */
export function storeTokenPair(accessToken: string, refreshToken: string): void {
  storeToken("access", accessToken, ACCESS_TOKEN_LIFETIME_S);
  storeToken("refresh", refreshToken, REFRESH_TOKEN_LIFETIME_S);
  storeToken("refreshTime", String(Date.now()), REFRESH_TIME_LIFETIME_S);
}

/** Stores a renewed access token alone. */
export function storeAccessToken(accessToken: string): void {
  storeToken("access", accessToken, ACCESS_TOKEN_LIFETIME_S);
}

/**
 * Signs the tokens out: deletes the cookies and leaves "" under the three keys
 * (in web storage and so in the mirror), which reads as absent.
 */
export function clearTokens(): void {
  storeToken("access", "", -1);
  storeToken("refresh", "", -1);
  storeToken("refreshTime", "", -1);
}
