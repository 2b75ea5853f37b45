// The page comes back on its own when its web process stops answering or dies:
// a new web process loads the start page, which starts signed in from what it
// stored, with the bridge, the page scheme and the start scripts in place. A
// page that keeps dying stays down, and the window says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { useStandin } from "./standin-hooks.js";
import { launchAttached, newWebProcess, realInput, webProcessOf } from "./web-process.js";
import { ARTIFACTS, decodePng, luminance, runToEnd, waitFor } from "./harness.js";
import { ME } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();
const SIGNED_IN = ".page.fs .nav-user-info-username";
const recovered = (why) => new RegExp(`page: the web process ended \\(${why}\\); loading the start page again\\n`);

async function webProcess(app) {
  const pid = await webProcessOf(app.pid);
  assert.ok(pid, "the page has a web process");
  return pid;
}

// The page back in the new web process, signed in as before, through a new
// WebDriver session: the driver ended the last one with its web process.
async function waitBackSignedIn(app) {
  const session = await app.reattach();
  await session.waitForSelector(SIGNED_IN, 20000);
  assert.equal(await session.execute(`return document.querySelector('${SIGNED_IN}').textContent`), ME.username);
  return session;
}

test("a page that stops answering is ended after the grace and comes back signed in", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    const frozen = await webProcess(app);
    process.kill(frozen, "SIGSTOP");
    const input = Date.now();
    // Nothing asks the stopped page anything: WebKit notices it only through
    // input it does not take.
    await realInput(app);
    await newWebProcess(app, frozen, 30000);
    const replaced = Date.now() - input;
    const session = await waitBackSignedIn(app);
    const back = Date.now() - input;
    await session.screenshot("recovery-after-freeze");
    console.log(`new web process ${(replaced / 1000).toFixed(1)} s after the input, the page back after ${(back / 1000).toFixed(1)} s`);
    assert.ok(back < 30000, `the page is back within 30 s of the input (${back} ms)`);
    assert.match(app.errors(), recovered("it did not answer for 10 s and was ended"));
  } finally {
    await app.quit();
  }
});

test("a killed web process comes back signed in, and the bridge serves the new page alone", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    await control.wait({ kind: "ws-connect" });
    const killed = await webProcess(app);
    const kill = Date.now();
    process.kill(killed, "SIGKILL");
    await newWebProcess(app, killed, 30000);
    const session = await waitBackSignedIn(app);
    console.log(`the page back ${((Date.now() - kill) / 1000).toFixed(1)} s after the kill`);
    await session.screenshot("recovery-after-crash");
    assert.match(app.errors(), recovered("it crashed"));

    // The new page opened its own events connection through the bridge; the
    // dead page's one is closed, and nothing of the dead page's listeners or
    // channels reaches the new page, which counts its callbacks from 1 again.
    await control.wait({ kind: "ws-connect", count: 2 });
    const [closed] = await control.wait({ kind: "ws-close" });
    assert.equal(closed.code, 1001);
    assert.equal(await control.wsClients(), 1);
    await session.execute(`window.__delivered = [];
      const previous = window.__velmoraIpc;
      window.__velmoraIpc = { callback(id, data) { window.__delivered.push(data); previous.callback(id, data); } };`);
    await control.push(JSON.stringify({ type: "probe" }));
    assert.equal((await app.secondLaunch(["vmra://anime?id=3"])).code, 0);
    await waitFor("the deep link and the pushed message", async () => {
      const got = await session.execute("return window.__delivered");
      return got.some((d) => d.event === "deep-link://new-url") && got.some((d) => d.type === "Text");
    });
    // A second launch's event closes the round: whatever the dead page's
    // listeners would have added arrives before it.
    assert.equal((await app.secondLaunch(["vmra://anime?id=4"])).code, 0);
    const delivered = await waitFor("the second deep link", async () => {
      const got = await session.execute("return window.__delivered");
      return got.filter((d) => d.event === "deep-link://new-url").length >= 2 && got;
    });
    assert.deepEqual(delivered.filter((d) => d.event === "deep-link://new-url").map((d) => d.payload), [
      ["vmra://anime?id=3"], ["vmra://anime?id=4"],
    ]);
    assert.deepEqual(delivered.filter((d) => d.type === "Text").map((d) => d.data), [JSON.stringify({ type: "probe" })]);
  } finally {
    await app.quit();
  }
});

test("a page that keeps dying stays down after three recoveries in a minute, and its message closes the window", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    // Each death once the page is back (its events connection is open): a
    // web process killed while it is still being launched takes WebKit's
    // launcher down with it.
    const first = Date.now();
    let pid = await webProcess(app);
    for (let death = 1; death <= 4; death++) {
      await control.wait({ kind: "ws-connect", count: death, timeout: 30000 });
      process.kill(pid, "SIGKILL");
      if (death < 4) pid = await newWebProcess(app, pid, 30000);
    }
    const seconds = (Date.now() - first) / 1000;
    assert.ok(seconds < 60, `the four deaths fell within a minute (${seconds} s)`);
    await waitFor("the page to stay closed", () => /more than 3 times within a minute; the page stays closed\n/.test(app.errors()));
    assert.equal(app.errors().match(/loading the start page again/g)?.length, 3);
    assert.equal(await webProcessOf(app.pid), null, "no new web process");

    const window = await app.window();
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, "recovery-stopped.png");
    const shot = await runToEnd("import", ["-window", window, "-depth", "8", `PNG24:${file}`], { env: app.env });
    assert.equal(shot.code, 0, shot.stderr);
    // The message's light text on the page's dark background, in the middle.
    const png = decodePng(readFileSync(file));
    const middle = [];
    for (let y = Math.floor(png.height * 0.4); y < png.height * 0.6; y++) {
      for (let x = Math.floor(png.width * 0.25); x < png.width * 0.75; x++) middle.push(luminance(png.rgb(x, y)));
    }
    assert.ok(luminance(png.rgb(5, 5)) < 40, "the dark background");
    assert.ok(middle.filter((l) => l > 180).length > 200, "light text in the middle");

    // The close button has the focus: Enter closes the window and ends the client.
    const key = await runToEnd("xdotool", ["windowactivate", "--sync", window, "key", "Return"], { env: app.env });
    assert.equal(key.code, 0, key.stderr);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
  } finally {
    await app.quit();
  }
});
