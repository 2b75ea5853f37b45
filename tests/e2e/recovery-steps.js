// Steps shared by the files that watch the page come back on its own: the
// web process of the moment, the page back signed in, the window's state as
// the window manager sees it, and a wait on the page's own clock.
import assert from "node:assert/strict";
import { webProcessOf } from "./web-process.js";
import { runToEnd } from "./harness.js";

export { alive } from "./harness.js";
import { ME } from "../standin/data.js";

export const SIGNED_IN = ".page.fs .nav-user-info-username";
export const ENDED_SILENT =
  "page: the web process ended (it did not answer for 10 s and was ended); loading the start page again\n";

export async function webProcess(app) {
  const pid = await webProcessOf(app.pid);
  assert.ok(pid, "the page has a web process");
  return pid;
}

/** The page back in a new web process, signed in as before, through a new session. */
export async function waitBackSignedIn(app) {
  const session = await app.reattach();
  await session.waitForSelector(SIGNED_IN, 20000);
  assert.equal(await session.execute(`return document.querySelector('${SIGNED_IN}').textContent`), ME.username);
  return session;
}

/** The window's _NET_WM_STATE and WM_STATE as xprop prints them. */
export async function windowState(app) {
  const { stdout } = await runToEnd("xprop", ["-id", await app.window(), "_NET_WM_STATE", "WM_STATE"], { env: app.env });
  return stdout;
}

/** Waits `ms` on the page's own clock, the page answering whatever it is asked meanwhile. */
export const pageWait = (session, ms) =>
  session.executeAsync("const [ms, done] = arguments; setTimeout(() => done(performance.now()), ms)", ms);
