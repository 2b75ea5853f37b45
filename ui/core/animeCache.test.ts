import { beforeEach, describe, expect, onTestFinished, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { addCachedAnimes, getCachedAnime, putCachedAnime } from "./animeCache";
import type { Anime } from "./types";

let bridge: FakeBridge;
let files: Map<string, string>;
beforeEach(() => {
  bridge = installFakeBridge();
  files = bridge.serveFiles();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const title = (id: number, russian = `Тайтл ${id}`) => ({ id, titles: { russian } }) as Anime;
const cached = () => (JSON.parse(files.get("animes.json") ?? "null") as Anime[]).map((a) => [a.id, a.titles.russian]);

describe("the title cache", () => {
  test("bulk additions go in front, keep cached entries, and drop repeats within the list", async () => {
    files.set("animes.json", JSON.stringify([title(1, "старый"), title(2)]));
    await addCachedAnimes([title(3), title(1, "новый"), title(4), title(3)]);
    expect(cached()).toEqual([
      [3, "Тайтл 3"],
      [4, "Тайтл 4"],
      [1, "старый"],
      [2, "Тайтл 2"],
    ]);
    expect(files.get("animes.json")).toContain('\n  {\n    "id": 3,');
  });

  test("a single title replaces its entry and moves to the end", async () => {
    files.set("animes.json", JSON.stringify([title(1, "старый"), title(2)]));
    await putCachedAnime(title(1, "новый"));
    expect(cached()).toEqual([
      [2, "Тайтл 2"],
      [1, "новый"],
    ]);
  });

  test("looks a title up by its numeric id only", async () => {
    files.set("animes.json", JSON.stringify([title(1), { id: "2", titles: { russian: "строка" } }]));
    await expect(getCachedAnime(1)).resolves.toEqual(title(1));
    await expect(getCachedAnime(2)).resolves.toBeUndefined();
  });

  test.each([
    { case: "no file", text: undefined },
    { case: "a file without JSON", text: "{oops" },
    { case: "a file holding no list", text: '{"id": 1}' },
  ])("$case counts as an empty cache", async ({ text }) => {
    if (text !== undefined) files.set("animes.json", text);
    await expect(getCachedAnime(1)).resolves.toBeUndefined();
    await addCachedAnimes([title(5)]);
    expect(cached()).toEqual([[5, "Тайтл 5"]]);
  });

  test("empty arguments touch nothing", async () => {
    await addCachedAnimes([]);
    await putCachedAnime(undefined);
    expect(bridge.calls).toEqual([]);
  });

  test("additions made at the same time are all kept", async () => {
    // Hold every read until all updates have started, as four home blocks answering together do.
    const reads: (() => void)[] = [];
    bridge.handle("read_json", () => {
      const text = files.get("animes.json");
      return new Promise((resolve, reject) =>
        reads.push(() => (text === undefined ? reject("Файл не найден") : resolve(text))),
      );
    });
    const updates = [
      addCachedAnimes([title(1), title(2)]),
      addCachedAnimes([title(3)]),
      putCachedAnime(title(4)),
      addCachedAnimes([title(2), title(5)]),
    ];
    while (reads.length > 0 || bridge.calls.filter((c) => c.cmd === "write_json").length < 4) {
      await new Promise((r) => setTimeout(r, 0));
      reads.shift()?.();
    }
    await Promise.all(updates);
    expect(cached()).toEqual([
      [5, "Тайтл 5"],
      [3, "Тайтл 3"],
      [1, "Тайтл 1"],
      [2, "Тайтл 2"],
      [4, "Тайтл 4"],
    ]);
  });

  test("a lookup answers with the file as it is while updates are still queued", async () => {
    files.set("animes.json", JSON.stringify([title(1, "старый"), title(2)]));
    // Hold every write, as a slow host does with a large cache.
    const writes: (() => void)[] = [];
    bridge.handle("write_json", (args) => {
      return new Promise((resolve) =>
        writes.push(() => {
          files.set(String(args.filename), String(args.data));
          resolve(null);
        }),
      );
    });
    const updates = [addCachedAnimes([title(3)]), putCachedAnime(title(1, "новый")), addCachedAnimes([title(4)])];
    // The queue outlives a test: a failing check must not leave it blocked.
    onTestFinished(() => writes.forEach((write) => write()));
    let found: Anime | undefined | "pending" = "pending";
    void getCachedAnime(1).then((anime) => (found = anime));
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
    expect(found).toEqual(title(1, "старый"));
    expect(writes).toHaveLength(1);

    while (writes.length > 0 || bridge.calls.filter((c) => c.cmd === "write_json").length < 3) {
      writes.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    }
    await Promise.all(updates);
    await expect(getCachedAnime(1)).resolves.toEqual(title(1, "новый"));
    expect(cached()).toEqual([
      [4, "Тайтл 4"],
      [3, "Тайтл 3"],
      [2, "Тайтл 2"],
      [1, "новый"],
    ]);
  });

  test("a failed write ends only its own update", async () => {
    let refuse = true;
    bridge.handle("write_json", (args) => {
      if (refuse) {
        refuse = false;
        throw "No space left on device (os error 28)";
      }
      files.set(String(args.filename), String(args.data));
      return null;
    });
    await Promise.all([addCachedAnimes([title(1)]), addCachedAnimes([title(2)])]);
    expect(cached()).toEqual([[2, "Тайтл 2"]]);
  });
});
