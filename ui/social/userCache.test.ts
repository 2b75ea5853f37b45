import { describe, expect, it } from "vitest";
import type { UserInfo } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { addCachedUsers, findCachedUser, putCachedUser, USERS_FILE } from "./userCache";

const user = (id: string, username: string, level = 1): UserInfo => ({ id, username, level });
const SAKURA = user("0d3c-0001", "sakura", 31);
const KAZE = user("0d3c-0002", "kaze", 5);
const YUKI = user("0d3c-0003", "yuki-onna", 9);

function cacheWith(users: unknown) {
  const bridge = installFakeBridge();
  const files = bridge.serveFiles(users === undefined ? {} : { [USERS_FILE]: JSON.stringify(users) });
  return { files, stored: () => JSON.parse(files.get(USERS_FILE) ?? "null") as unknown };
}

describe("findCachedUser", () => {
  it.each<[string, string, UserInfo | null]>([
    ["a name", "kaze", KAZE],
    ["an id (it holds -)", "0d3c-0003", YUKI],
    // A name with "-" is looked up as an id, so it is never found by name.
    ["a name holding -", "yuki-onna", null],
    ["an unknown name", "ren", null],
  ])("by %s", async (_what, key, expected) => {
    cacheWith([SAKURA, KAZE, YUKI]);
    expect(await findCachedUser(key)).toEqual(expected);
  });

  it.each([
    ["a missing file", undefined],
    ["a file that is no list", { kaze: KAZE }],
  ])("finds nothing in %s", async (_what, content) => {
    cacheWith(content);
    expect(await findCachedUser("kaze")).toBeNull();
  });
});

describe("cache updates", () => {
  it("putCachedUser replaces the entry with the same id and moves it to the end, 2-space indented", async () => {
    const { files, stored } = cacheWith([SAKURA, KAZE, YUKI]);
    await putCachedUser({ ...SAKURA, level: 32 });
    expect(stored()).toEqual([KAZE, YUKI, { ...SAKURA, level: 32 }]);
    expect(files.get(USERS_FILE)).toBe(JSON.stringify(stored(), null, 2));
  });

  it("addCachedUsers puts only new users in front, in their order, and leaves known entries as they were", async () => {
    const { stored } = cacheWith([KAZE]);
    const ren = user("0d3c-0009", "ren");
    await addCachedUsers([SAKURA, { ...KAZE, level: 99 }, ren, SAKURA]);
    expect(stored()).toEqual([SAKURA, ren, KAZE]);
  });

  it("writes the new users alone over a file that cannot be read, and drops entries that are no records", async () => {
    const { stored } = cacheWith([null, 7, KAZE]);
    await addCachedUsers([SAKURA]);
    expect(stored()).toEqual([SAKURA, KAZE]);

    const missing = cacheWith(undefined);
    await addCachedUsers([YUKI]);
    expect(missing.stored()).toEqual([YUKI]);
  });

  it("loses no addition when the friends list, the requests and a profile update the file at once", async () => {
    const { stored } = cacheWith([]);
    await Promise.all([addCachedUsers([SAKURA]), addCachedUsers([KAZE]), putCachedUser(YUKI)]);
    expect(stored()).toEqual([KAZE, SAKURA, YUKI]);
  });

  it("does nothing for an empty argument", async () => {
    const bridge = installFakeBridge();
    await putCachedUser(null);
    await addCachedUsers([]);
    expect(bridge.calls).toEqual([]);
  });
});
