// The host asks the page itself for a sign of life, so a frozen page comes
// back with nobody touching the window, while a page that is only busy keeps
// its web process.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useStandin } from "./standin-hooks.js";
import { launchAttached, newWebProcess, webProcessOf } from "./web-process.js";
import { ENDED_SILENT, pageWait, waitBackSignedIn, webProcess } from "./recovery-steps.js";

const { launchSignedIn } = useStandin();

test("a stopped web process comes back signed in within 30 s with no input at all", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    const frozen = await webProcess(app);
    process.kill(frozen, "SIGSTOP");
    const stopped = Date.now();
    await newWebProcess(app, frozen, 30000);
    const replaced = Date.now() - stopped;
    await waitBackSignedIn(app);
    const back = Date.now() - stopped;
    console.log(`new web process ${(replaced / 1000).toFixed(1)} s after the stop, the page back after ${(back / 1000).toFixed(1)} s`);
    assert.ok(replaced >= 10000, `not ended before the grace (${replaced} ms)`);
    assert.ok(back < 30000, `the page is back within 30 s (${back} ms)`);
    assert.ok(app.errors().includes(ENDED_SILENT), app.errors());
    assert.equal(app.errors().split("loading the start page again").length - 1, 1, "one freeze, one recovery");
  } finally {
    await app.quit();
  }
});

test("a page busy for 5 s stays the same page", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    const pid = await webProcess(app);
    await app.session.execute("window.__samePage = true");
    // The page's main thread spins for 5 s: every question asked meanwhile waits.
    const spun = await app.session.execute(
      "const start = performance.now(); while (performance.now() - start < 5000); return performance.now() - start",
    );
    assert.ok(spun >= 5000);
    // Past the grace of any question asked during the spin.
    await pageWait(app.session, 12000);
    assert.equal(await webProcessOf(app.pid), pid, "the same web process");
    assert.equal(await app.session.execute("return window.__samePage === true"), true, "the page was not loaded again");
    assert.ok(!/loading the start page again/.test(app.errors()), app.errors());
  } finally {
    await app.quit();
  }
});

