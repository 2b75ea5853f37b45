// The stand-in for one end-to-end file: started before its tests, reset
// before each, closed after them.
import { after, before, beforeEach } from "node:test";
import { startStandinForTests } from "./harness.js";

/**
 * Registers the file's hooks and returns `control`, usable from the first
 * test on (the stand-in starts in the `before` hook).
 */
export function useStandin() {
  let started = null;
  before(async () => {
    started = await startStandinForTests();
  });
  after(async () => {
    await started?.standin.close();
  });
  beforeEach(async () => {
    await started.control.reset();
  });
  const control = new Proxy(
    {},
    {
      get(_, key) {
        if (!started) throw new Error("the stand-in is not started yet");
        const value = started.control[key];
        return typeof value === "function" ? value.bind(started.control) : value;
      },
    },
  );
  return { control };
}
