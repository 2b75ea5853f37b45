import { describe, expect, it } from "vitest";
import { queueFileTask } from "./fileQueue";

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("queueFileTask", () => {
  it("runs the tasks of one file one after another, in order", async () => {
    const log: string[] = [];
    const slow = queueFileTask("a.json", async () => {
      log.push("slow start");
      await tick();
      await tick();
      log.push("slow end");
      return 1;
    });
    const fast = queueFileTask("a.json", async () => {
      log.push("fast");
      return 2;
    });
    expect(await Promise.all([slow, fast])).toEqual([1, 2]);
    expect(log).toEqual(["slow start", "slow end", "fast"]);
  });

  it("does not hold one file's tasks behind another file's", async () => {
    const log: string[] = [];
    let release!: () => void;
    const held = queueFileTask("a.json", () => new Promise<void>((r) => (release = r)));
    await queueFileTask("b.json", async () => log.push("b"));
    expect(log).toEqual(["b"]);
    release();
    await held;
  });

  it("goes on after a failed task, which rejects only its own promise", async () => {
    const failed = queueFileTask("c.json", async () => {
      throw new Error("disk full");
    });
    const next = queueFileTask("c.json", async () => "ok");
    await expect(failed).rejects.toThrow("disk full");
    await expect(next).resolves.toBe("ok");
  });
});
