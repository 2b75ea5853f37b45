// The stand-in for one end-to-end file: started before its tests, reset
// before each, closed after them; and the client signed in against it.
import { after, before, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { launchApp, startStandinForTests } from "./harness.js";

/**
 * Registers the file's hooks and returns `control`, usable from the first
 * test on (the stand-in starts in the `before` hook), and `launchSignedIn`,
 * which launches the client and signs it in through the deep-link hand-over
 * with a fresh token pair from the stand-in. Its `launch` option is the
 * launcher to use (the harness's launchApp when not given).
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
  async function launchSignedIn({ launch = launchApp, ...options } = {}) {
    const app = await launch(options);
    try {
      await app.session.waitForSelector(".auth_container", 20000);
      const { accessToken, refreshToken } = await control.tokens();
      assert.equal((await app.signIn(accessToken, refreshToken)).code, 0);
      await app.session.waitForSelector(".page.fs .nav-user-info-username", 20000);
      return app;
    } catch (error) {
      await app.quit();
      throw error;
    }
  }
  return { control, launchSignedIn };
}
