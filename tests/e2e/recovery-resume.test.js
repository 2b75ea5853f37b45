// A page whose web process dies while the player is open comes back in the
// player, on the same title, episode and translation, from the position it
// last reported; anywhere else it comes back home. A player that was itself
// brought back and dies again may be what kills the page: the next recovery
// opens home.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { hostFilePath, waitFor } from "./harness.js";
import { FROM_START, openPlayer, showControls, titleOf, videoState } from "./player-flow.js";
import { useStandin } from "./standin-hooks.js";
import { launchAttached, newWebProcess, webProcessOf } from "./web-process.js";
import { ME } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();
const SIGNED_IN = ".page.fs .nav-user-info-username";
const HOME_CARD = ".index-block-content-element-info-title";
const TITLE = FROM_START.animeId;

// Generous: a start under a heavy load of other work takes its time. (The
// file has 300 s in all, and a failure must be told within them.)
const START_MS = 30000;

/** Waits until the video plays past `time` and then goes on advancing; resolves with the first such state. */
async function playing(session, time, what) {
  let last;
  const past = await waitFor(`${what} past ${time} s`, async () => {
    const state = (last = await videoState(session));
    return state && state.readyState >= 2 && state.time > time && !state.paused && state;
  }, { timeout: START_MS, interval: 100 }).catch(async (error) => {
    await session.screenshot("recovery-resume-not-playing");
    throw new Error(`${error.message}; the video: ${JSON.stringify(last)}`, { cause: error });
  });
  await waitFor(`${what} advancing`, async () => (await videoState(session)).time > past.time + 0.5, { timeout: START_MS });
  return past;
}

/** Kills the page's web process and opens a session on the page that replaces it, signed in as before. */
async function killAndReattach(app) {
  const pid = await webProcessOf(app.pid);
  assert.ok(pid, "the page has a web process");
  process.kill(pid, "SIGKILL");
  await newWebProcess(app, pid, 30000);
  const session = await app.reattach();
  // The signed-in frame; the player draws it without the navigation, and with it the user's name.
  const shown = await waitFor("the signed-in frame", () => session.execute(`
    const name = document.querySelector('${SIGNED_IN}')?.textContent;
    return name || (document.querySelector('.page.fs .video_container') ? 'the player' : false);`), { timeout: START_MS });
  assert.ok(shown === ME.username || shown === "the player", shown);
  return { session };
}

/** Where the page came back: the player or home, whichever shows first (nothing shows both). */
function whereBack(session) {
  return waitFor("the player or the home page", () =>
    session.execute(`
      if (document.querySelector('.video_container video')) return 'player';
      if (document.querySelector('${HOME_CARD}')) return 'home';
      return false;`), { timeout: START_MS });
}

/** Home, and still home a second later by the page's clock: no player opens after it. */
async function staysHome(session) {
  assert.equal(await whereBack(session), "home");
  const later = await session.executeAsync(`
    const done = arguments[0];
    setTimeout(() => done({ player: Boolean(document.querySelector('.video_container')), hash: location.hash }), 1000);`);
  assert.deepEqual(later, { player: false, hash: "" });
}

/** The current episode and translation, as the player's side panels mark them. */
async function chosenInPanels(session) {
  const marked = async (panel) => {
    await session.execute(
      `[...document.querySelectorAll('.bottom_row_episodes_icon')].find((e) => e.textContent === arguments[0]).click()`,
      panel,
    );
    const text = await waitFor(`the marked row of ${panel}`, () =>
      session.execute("return document.querySelector('.episode_button.active .episode_button_info_title')?.textContent"));
    await session.execute("document.querySelector('.settings_closer')?.click()");
    return text;
  };
  return { episode: await marked("horizontal_splitСезоны и серии"), translation: await marked("language_japanese_kanaОзвучки") };
}

/** From home, the title's card and its anime page. */
async function openAnimePage(session) {
  await session.waitForSelector(HOME_CARD, START_MS);
  await session.execute(
    `[...document.querySelectorAll(arguments[0])].find((t) => t.textContent === arguments[1]).parentElement.click()`,
    HOME_CARD, titleOf(TITLE),
  );
  await waitFor("the anime page", () =>
    session.execute("return document.querySelector('.title-content-title')?.textContent === arguments[0]", titleOf(TITLE)));
}

/** The saved preference of the title's translation, in the host file and in web storage: not the one the page was in. */
async function preferOther(app, session, translation) {
  const file = hostFilePath(app.env, "local-storage.json");
  const stored = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
  writeFileSync(file, JSON.stringify({ ...stored, [`translation_${TITLE}`]: translation }, null, 2));
  await session.execute(`localStorage.setItem(arguments[0], arguments[1])`, `translation_${TITLE}`, translation);
}

test("killed in the player, the page comes back playing the same title, episode and translation from the saved position; killed there again, it comes back home", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    let session = app.session;
    await control.wait({ kind: "ws-connect" });
    // Episode 3 from its row on the anime page, in AniDUB, the title's
    // preference: one start, so that what is measured is the recovery.
    await session.execute("localStorage.setItem(arguments[0], 'AniDUB')", `translation_${TITLE}`);
    await openAnimePage(session);
    await waitFor("the row of episode 3", () => session.execute(`
      const row = [...document.querySelectorAll('.anime-episodes-element')]
        .find((e) => e.querySelector('.anime-episodes-element-title')?.textContent === '3 эпизод');
      row?.click();
      return Boolean(row);`), { timeout: START_MS });
    await playing(session, 0.5, "episode 3 in AniDUB");
    // The position the page reports every 14.1 s is where it goes on from.
    // (Some seconds in, so that going on from there is told apart from a start at 0.)
    const saved = await waitFor("a report of episode 3 in AniDUB", async () => {
      const reports = await control.log({ host: "api", method: "POST", path: "episodes/saves/save" });
      return reports
        .map((report) => JSON.parse(report.body))
        .find((body) => body.number === 3 && body.translation === "AniDUB" && body.time >= 3);
    }, { timeout: 60000, interval: 250 }).catch(async (error) => {
      await session.screenshot("recovery-resume-no-report");
      throw new Error(`${error.message}; the video: ${JSON.stringify(await videoState(session))}`, { cause: error });
    });
    assert.equal(saved.anime_id, TITLE);
    // The title's stored preference is another translation now: what comes
    // back is the one the page was in, not what a fresh opening would choose.
    await preferOther(app, session, "Crunchyroll");
    const since = (await control.log()).at(-1).seq;

    console.log(`reported ${saved.time} s of episode 3 in AniDUB; killing the page in the player`);
    ({ session } = await killAndReattach(app));
    assert.equal(await whereBack(session), "player");
    // The stream of episode 3 in AniDUB is looked up again, and plays from the reported position on.
    const [lookup] = await control.wait({ host: "sources", method: "GET", since, timeout: START_MS });
    assert.match(lookup.path, new RegExp(`/${TITLE}/3$`));
    assert.equal(lookup.query.translation, "AniDUB");
    await playing(session, saved.time, "the restored episode");
    // It went on from there: what it played starts at the reported position
    // (the engine holds the seek until the first data, so a moment of 0 s may
    // show before it), not at 0 and all the way through.
    const played = await session.execute(`const p = document.querySelector('.video_container video').played;
      return Array.from({ length: p.length }, (_, i) => [p.start(i), p.end(i)]);`);
    assert.ok(played.some(([start, end]) => Math.abs(start - saved.time) < 1.5 && end > start + 0.5),
      `played ${JSON.stringify(played)}, reported ${saved.time} s`);
    assert.ok(!played.some(([start, end]) => start < 1 && end > saved.time - 1), `played ${JSON.stringify(played)} from the start`);
    assert.deepEqual(await chosenInPanels(session), { episode: "3 эпизод", translation: "AniDUB" });
    await showControls(session);
    await session.screenshot("recovery-resume-player");
    // The record went with the first recovery; the restored player keeps its own.
    assert.match(await session.execute("return location.hash"), /^#watching:.*restored=1/);

    // The restored player's page dies too: it may be the player itself, so home.
    console.log("back in the player; killing the page in the restored player");
    ({ session } = await killAndReattach(app));
    await staysHome(session);
    await session.screenshot("recovery-resume-home-after-second");

    // Opened again from home, the player is an ordinary one again.
    await openPlayer(session, TITLE);
    await waitFor("the player's record", async () => /^#watching:/.test(await session.execute("return location.hash")), {
      timeout: START_MS,
    });
    console.log("home; killing the page in a player opened again");
    ({ session } = await killAndReattach(app));
    assert.equal(await whereBack(session), "player");
    assert.equal(app.errors().match(/loading the start page again/g)?.length, 3);
  } finally {
    await app.quit();
  }
});

test("killed on an anime page, the page comes back home", async () => {
  const app = await launchSignedIn({ launch: launchAttached });
  try {
    let session = app.session;
    await control.wait({ kind: "ws-connect" });
    await openAnimePage(session);
    ({ session } = await killAndReattach(app));
    await staysHome(session);
  } finally {
    await app.quit();
  }
});
