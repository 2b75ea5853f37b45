import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import {
  clearTokens,
  getAccessToken,
  getRefreshTime,
  getRefreshToken,
  loadLocalStorage,
  readJson,
  setLocalItem,
  readToken,
  snapshotLocalStorage,
  storeAccessToken,
  storeToken,
  storeTokenPair,
  writeJson,
} from "./storage";

let bridge: FakeBridge;
let files: Map<string, string>;
beforeEach(() => {
  bridge = installFakeBridge();
  files = bridge.serveFiles();
});

/** More than the web view's storage quota in one value. */
const TOO_BIG = "x".repeat(6_000_000);

const mirrorWrites = () =>
  bridge.calls
    .filter((call) => call.cmd === "write_json" && call.args.filename === "local-storage.json")
    .map((call) => JSON.parse(String(call.args.data)) as Record<string, string>);

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("writeJson", () => {
  test("stores the value as 2-space indented JSON and reports success", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await expect(writeJson("animes.json", [{ id: 1, titles: { russian: "Ван-Пис" } }])).resolves.toBeUndefined();
    expect(files.get("animes.json")).toBe('[\n  {\n    "id": 1,\n    "titles": {\n      "russian": "Ван-Пис"\n    }\n  }\n]');
    expect(log).toHaveBeenCalledWith("Данные сохранены!");
  });

  test("reports a refused write and still resolves", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handle("write_json", () => {
      throw "No space left on device (os error 28)";
    });
    await expect(writeJson("users.json", [])).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("Ошибка сохранения:", "No space left on device (os error 28)");
  });

  test("reports a value that cannot be turned into JSON without calling the host", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    await expect(writeJson("users.json", loop)).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("Ошибка сохранения:", expect.any(TypeError));
    expect(bridge.calls).toEqual([]);
  });
});

describe("readJson", () => {
  test.each([
    { text: "[]", value: [] },
    { text: '{\n  "a": "1"\n}', value: { a: "1" } },
    { text: "null", value: null },
  ])("resolves a file holding $text with its value", async ({ text, value }) => {
    files.set("home_0.json", text);
    await expect(readJson("home_0.json")).resolves.toEqual(value);
    expect(bridge.calls).toEqual([{ cmd: "read_json", args: { filename: "home_0.json" } }]);
  });

  test.each([
    { case: "no JSON in the file", text: "not json", logged: expect.any(SyntaxError) },
    { case: "an empty file", text: "", logged: expect.any(SyntaxError) },
    { case: "no file", text: undefined, logged: "Файл не найден" },
  ])("rejects with the message null for $case", async ({ text, logged }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    if (text !== undefined) files.set("users.json", text);
    const rejection = await readJson("users.json").catch((reason: unknown) => reason);
    expect(rejection).toBeInstanceOf(Error);
    expect((rejection as Error).message).toBe("null");
    expect(error).toHaveBeenCalledWith("Ошибка загрузки:", logged);
  });
});

describe("setLocalItem", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
  });

  test("replacing a key leaves the mirror with exactly the storage's keys, in its order", async () => {
    localStorage.setItem("volume", "40");
    localStorage.setItem("fav_trans", "AniLibria");
    setLocalItem("volume", "75");
    await flush();

    const keys = Array.from({ length: localStorage.length }, (_, index) => localStorage.key(index));
    const mirror = files.get("local-storage.json") ?? "";
    expect(Object.keys(JSON.parse(mirror))).toEqual(keys);
    expect(JSON.parse(mirror)).toEqual({ volume: "75", fav_trans: "AniLibria" });
    expect(mirror).toBe(JSON.stringify(snapshotLocalStorage(), null, 2));
  });

  test("each mirror write starts at once and carries the storage as right after its own set", () => {
    // The host never answers: nothing may wait for the mirror.
    bridge.handle("write_json", () => new Promise(() => {}));
    setLocalItem("a", "1");
    setLocalItem("b", "2");
    setLocalItem("a", "3");
    expect(mirrorWrites()).toEqual([{ a: "1" }, { a: "1", b: "2" }, { a: "3", b: "2" }]);
  });

  test("a full storage throws to the caller and writes no mirror", () => {
    localStorage.setItem("volume", "40");
    expect(() => setLocalItem("search_recent", TOO_BIG)).toThrow(/quota/i);
    expect(localStorage.getItem("search_recent")).toBeNull();
    expect(bridge.calls).toEqual([]);
  });
});

describe("loadLocalStorage", () => {
  test("adds and overwrites the file's keys, keeps the others and writes no mirror", async () => {
    localStorage.setItem("volume", "40");
    localStorage.setItem("fav_trans", "AniLibria");
    files.set(
      "local-storage.json",
      JSON.stringify({ volume: "90", refresh: "r-1", skipTime: 85, player_alt_conn: true }, null, 2),
    );

    await loadLocalStorage();

    expect(snapshotLocalStorage()).toEqual({
      volume: "90",
      fav_trans: "AniLibria",
      refresh: "r-1",
      skipTime: "85",
      player_alt_conn: "true",
    });
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["read_json"]);
  });

  test.each([
    { case: "no file (first start)", text: undefined },
    { case: "a file without JSON", text: "{ broken" },
    { case: "a list", text: '["volume"]' },
    { case: "a bare text", text: '"volume"' },
  ])("leaves web storage unchanged for $case", async ({ text }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem("volume", "40");
    if (text !== undefined) files.set("local-storage.json", text);

    await expect(loadLocalStorage()).resolves.toBeUndefined();

    expect(snapshotLocalStorage()).toEqual({ volume: "40" });
    expect(error).toHaveBeenCalled();
  });

  test("a full storage stops the restore and keeps the keys set before it", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    files.set("local-storage.json", JSON.stringify({ volume: "90", search_recent: TOO_BIG, skipTime: "30" }));

    await expect(loadLocalStorage()).resolves.toBeUndefined();

    expect(snapshotLocalStorage()).toEqual({ volume: "90" });
    expect(error).toHaveBeenCalledWith(expect.any(String), expect.objectContaining({ name: "QuotaExceededError" }));
  });
});

describe("the token store", () => {
  let cookieLines: string[];
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    cookieLines = [];
    const cookie = Object.getOwnPropertyDescriptor(Document.prototype, "cookie");
    vi.spyOn(document, "cookie", "set").mockImplementation((line: string) => {
      cookieLines.push(line);
      cookie?.set?.call(document, line);
    });
  });

  test("storing a pair writes three cookies and three mirror writes, in order", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    storeTokenPair("a.b.c", "r-1");

    expect(cookieLines).toEqual([
      "access=a.b.c; max-age=43200",
      "refresh=r-1; max-age=604800",
      "refreshTime=1700000000123; max-age=518400",
    ]);
    expect(mirrorWrites()).toEqual([
      { access: "a.b.c" },
      { access: "a.b.c", refresh: "r-1" },
      { access: "a.b.c", refresh: "r-1", refreshTime: "1700000000123" },
    ]);
    expect([getAccessToken(), getRefreshToken(), getRefreshTime()]).toEqual(["a.b.c", "r-1", "1700000000123"]);
  });

  test("a renewal stores the access token alone", () => {
    localStorage.setItem("refresh", "r-1");
    storeAccessToken("a-2");
    expect(cookieLines).toEqual(["access=a-2; max-age=43200"]);
    expect(mirrorWrites()).toEqual([{ refresh: "r-1", access: "a-2" }]);
  });

  test("signing out leaves the empty text under the three keys, in storage and in the mirror", async () => {
    storeTokenPair("a-1", "r-1");
    clearTokens();
    await flush();

    expect(cookieLines.slice(3)).toEqual(["access=; max-age=-1", "refresh=; max-age=-1", "refreshTime=; max-age=-1"]);
    expect(document.cookie).toBe("");
    expect([getAccessToken(), getRefreshToken(), getRefreshTime()]).toEqual(["", "", ""]);
    expect(JSON.parse(files.get("local-storage.json") ?? "")).toEqual({ access: "", refresh: "", refreshTime: "" });
  });

  test("a token read from its cookie comes back exactly as stored", () => {
    storeToken("access", "eyJ0.eyJzdWIi==.c2ln", 43_200);
    localStorage.setItem("access", "stale");
    expect(readToken("access")).toBe("eyJ0.eyJzdWIi==.c2ln");
  });

  test.each([
    { case: "no cookie", cookies: [], stored: "from-storage", expected: "from-storage" },
    { case: "an empty cookie", cookies: ["access="], stored: "from-storage", expected: "from-storage" },
    { case: "only cookies of other names", cookies: ["xaccess=1", "access2=2"], stored: "s", expected: "s" },
    { case: "nothing anywhere", cookies: [], stored: null, expected: null },
  ])("falls back to web storage for $case", ({ cookies, stored, expected }) => {
    for (const line of cookies) document.cookie = line;
    if (stored !== null) localStorage.setItem("access", stored);
    expect(readToken("access")).toBe(expected);
  });

  test("falls back to web storage when the cookies cannot be read", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(document, "cookie", "get").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    localStorage.setItem("refresh", "r-1");
    expect(getRefreshToken()).toBe("r-1");
    expect(error).toHaveBeenCalled();
  });

  test.each(["a; domain=127.0.0.1", "a b", "токен", 'a"b'])(
    "a value that would change the cookie line (%s) is kept in web storage only",
    (value) => {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      storeToken("access", value, 43_200);
      expect(cookieLines).toEqual([]);
      expect(getAccessToken()).toBe(value);
      expect(mirrorWrites()).toEqual([{ access: value }]);
      expect(error).toHaveBeenCalled();
    },
  );

  test("a full storage is reported and the cookie is still written", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => storeToken("access", TOO_BIG.slice(0, 100) + TOO_BIG, 43_200)).not.toThrow();
    expect(cookieLines).toHaveLength(1);
    expect(localStorage.getItem("access")).toBeNull();
    expect(bridge.calls).toEqual([]);
    expect(error).toHaveBeenCalled();
  });
});
