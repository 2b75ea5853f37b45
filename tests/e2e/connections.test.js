// A service that misbehaves on the wire, in the real window: requests it
// accepts and never answers must not wedge the client for the rest of the run,
// and an events connection cut right after its handshake must come back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { openPlayer, titleOf } from "./player-flow.js";
import { useStandin } from "./standin-hooks.js";

const { control, launchSignedIn } = useStandin();

// The client's limit for a request without an answer.
const REQUEST_TIMEOUT_MS = 30_000;
// The web view opens at most this many connections to one host.
const CONNECTIONS_PER_HOST = 6;
// The search page sends a search this long after the last key.
const SEARCH_PAUSE_MS = 1500;
const SEARCH = { host: "api", method: "GET", path: "anime/search" };

function openFromNavigation(app, label) {
  return app.session.execute(
    `const button = [...document.querySelectorAll(".navigation-button")].find((b) => b.textContent.includes(arguments[0]));
     button.click();`,
    label,
  );
}

test("searches a stalled service never answers are given up, and the next page fills once it is healthy", async () => {
  await control.scenario({ rules: [{ ...SEARCH, hang: true }] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await session.click(".navigation-button");
    await session.waitForSelector(".search_input", 10000);

    // One more distinct search than the web view has connections for the host.
    for (let n = 1; n <= CONNECTIONS_PER_HOST + 1; n++) {
      await session.type(".search_input", `Поиск ${n}`);
      if (n <= CONNECTIONS_PER_HOST) await control.wait({ ...SEARCH, count: n, timeout: 8000 });
    }
    // Past the last search's pause, on the page's clock: the page's own timer,
    // set at the last key, fires before this one, so the search is sent, and
    // waits in the web view.
    await session.executeAsync("setTimeout(arguments[1], arguments[0])", SEARCH_PAUSE_MS);
    const stalled = await control.log(SEARCH);
    assert.equal(stalled.length, CONNECTIONS_PER_HOST, "every connection to the API host is held");
    await session.pointerAway();
    await session.screenshot("connections-stalled-search");

    // The service recovers; the user goes on to the friends page.
    await control.scenario({ rules: [] });
    await openFromNavigation(app, "Друзья");

    const [friends] = await control.wait({ host: "api", path: "users/friends/my", timeout: REQUEST_TIMEOUT_MS + 15000 });
    await session.waitForSelector(".friends-block-element-main-info-username", 10000);
    assert.ok((await session.execute("return document.querySelectorAll('.friends-block-element').length")) > 0);
    await session.pointerAway();
    await session.screenshot("connections-friends-after-stall");

    // Each stalled search was given up by the client at its limit, which is
    // what let the friends page through.
    const searches = await waitFor("every stalled search given up", async () => {
      const log = await control.log(SEARCH);
      return log.slice(0, CONNECTIONS_PER_HOST).every((s) => s.abandonedAt) && log;
    }, { timeout: 20000 });
    for (const search of searches.slice(0, CONNECTIONS_PER_HOST)) {
      const held = search.abandonedAt - search.at;
      // The limit runs from the page's send; the stand-in sees the request a
      // little later (a new TLS connection for each on a busy machine).
      assert.ok(held >= REQUEST_TIMEOUT_MS - 5000 && held <= REQUEST_TIMEOUT_MS + 8000, `held for ${held} ms`);
    }
    const firstFreed = Math.min(...searches.slice(0, CONNECTIONS_PER_HOST).map((s) => s.abandonedAt));
    assert.ok(friends.at >= firstFreed, "the friends request waited for a freed connection");
    // The search typed last went out once a connection was free, and was answered.
    const last = searches.find((s) => s.query.keyword === `Поиск ${CONNECTIONS_PER_HOST + 1}`);
    assert.ok(last && last.at >= firstFreed && last.status === 200, JSON.stringify(last ?? null));
  } finally {
    await app.quit();
  }
});

test("an events connection cut right after each handshake is reopened until the service accepts, then progress flows", async () => {
  await control.scenario({ socket: "cut" });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    const cuts = 4;
    const attempts = await control.wait({ kind: "ws-connect", count: cuts, timeout: 30000 });
    assert.ok(attempts.every((a) => a.accepted), "every handshake was accepted before the cut");
    // One new attempt 3 s after each cut: no storm, no silence.
    for (let i = 1; i < attempts.length; i++) {
      const gap = attempts[i].at - attempts[i - 1].at;
      assert.ok(gap >= 2900 && gap <= 8000, `attempt ${i + 1} came ${gap} ms after the one before`);
    }

    await control.scenario({ socket: "accept" });
    await waitFor("a connection that stays", async () => (await control.wsClients()) === 1, { timeout: 15000 });
    const opened = (await control.log({ kind: "ws-connect" })).length;

    // The player reports the position every 14.1 s once the video has data;
    // a start slowed by a loaded machine may miss the first tick, so the wait
    // spans three.
    await openPlayer(session, 1);
    const message = await waitFor("the progress message", async () =>
      (await control.log({ kind: "ws-message" })).find((e) => e.direction === "in" && e.data.includes("send_watch_data")),
    { timeout: 45000 });
    assert.equal(message.json.value.anime_title, titleOf(1));
    // The accepted connection carried it, and no second one followed.
    assert.equal((await control.log({ kind: "ws-connect" })).length, opened);
    assert.equal(await control.wsClients(), 1);
  } finally {
    await app.quit();
  }
});
