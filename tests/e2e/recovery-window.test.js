// The window around a page that comes back on its own: minimised, it keeps a
// live page and gets a frozen one back before it is restored; in full screen,
// it leaves full screen, since the start page never starts there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useStandin } from "./standin-hooks.js";
import { launchAttached, newWebProcess, webProcessOf } from "./web-process.js";
import { runToEnd, waitFor } from "./harness.js";
import { ENDED_SILENT, pageWait, waitBackSignedIn, webProcess, windowState } from "./recovery-steps.js";

const { launchSignedIn } = useStandin();

test("a minimised window keeps a live page, and a frozen one comes back before the window is restored", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    const window = await app.window();
    const pid = await webProcess(app);
    await app.session.execute("window.__samePage = true");
    const minimise = await runToEnd("xdotool", ["windowminimize", "--sync", window], { env: app.env });
    assert.equal(minimise.code, 0, minimise.stderr);
    assert.match(await windowState(app), /_NET_WM_STATE_HIDDEN|Iconic/);
    console.log(`the minimised page's visibility: ${await app.session.execute("return document.visibilityState")}`);

    // A hidden page answers the host's messages at once: a script sent to it
    // comes back in a few milliseconds, throttled timers or not.
    const trips = [];
    for (let i = 0; i < 5; i++) {
      const sent = Date.now();
      await app.session.execute("return 0");
      trips.push(Date.now() - sent);
    }
    console.log(`round trips to the hidden page: ${trips.join(", ")} ms`);
    await pageWait(app.session, 15000);
    assert.equal(await webProcessOf(app.pid), pid, "the hidden live page keeps its web process");
    assert.equal(await app.session.execute("return window.__samePage === true"), true);

    process.kill(pid, "SIGSTOP");
    const stopped = Date.now();
    await newWebProcess(app, pid, 30000);
    assert.match(await windowState(app), /_NET_WM_STATE_HIDDEN|Iconic/, "still minimised when the page is replaced");
    const replaced = Date.now() - stopped;
    console.log(`minimised: new web process ${(replaced / 1000).toFixed(1)} s after the stop`);
    const restore = await runToEnd("xdotool", ["windowactivate", "--sync", window], { env: app.env });
    assert.equal(restore.code, 0, restore.stderr);
    await waitBackSignedIn(app);
    assert.ok(app.errors().includes(ENDED_SILENT), app.errors());
  } finally {
    await app.quit();
  }
});

test("a page killed in full screen comes back with the window out of full screen, and the window's controls work", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    // The player's full screen, as the page asks for it.
    assert.deepEqual(await app.session.invoke("plugin:window|set_fullscreen", { value: true }), { ok: true, value: null });
    assert.match(await windowState(app), /_NET_WM_STATE_FULLSCREEN/);
    const killed = await webProcess(app);
    process.kill(killed, "SIGKILL");
    await newWebProcess(app, killed, 30000);
    const session = await waitBackSignedIn(app);
    assert.doesNotMatch(await windowState(app), /_NET_WM_STATE_FULLSCREEN/);
    await waitFor("the windowed size", async () => {
      const r = await session.windowRect();
      return r.width === 1024 && r.height === 650;
    });
    assert.ok(await session.exists(".titlebar .titlebar-right"), "the title bar is back");
    await session.screenshot("recovery-out-of-full-screen");

    // The title bar's maximise button, then full screen as the player asks for it, both ways.
    const maximise = () =>
      session.execute(
        `[...document.querySelectorAll('.titlebar-right .titlebar-button')].find((e) => e.textContent.includes('stop')).click()`,
      );
    await maximise();
    await waitFor("the maximised window", async () => (await session.windowRect()).width > 1024);
    await maximise();
    await waitFor("the restored window", async () => (await session.windowRect()).width === 1024);
    assert.deepEqual(await session.invoke("plugin:window|set_fullscreen", { value: true }), { ok: true, value: null });
    assert.match(await windowState(app), /_NET_WM_STATE_FULLSCREEN/);
    assert.deepEqual(await session.invoke("plugin:window|set_fullscreen", { value: false }), { ok: true, value: null });
    assert.doesNotMatch(await windowState(app), /_NET_WM_STATE_FULLSCREEN/);
  } finally {
    await app.quit();
  }
});

