// The player in the real window against the stand-in: the watch button opens
// it and the HLS stream plays, the position goes to the service and over the
// events socket, a switch to an MP4 quality keeps the position, Discord hears
// the activity, "f" and "escape" toggle full screen, and a failed source
// lookup is reported and falls back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { ROOT, freshEnv, waitFor } from "./harness.js";
import { goHome, openPlayer, titleOf, videoState, waitForPlayback } from "./player-flow.js";
import { useStandin } from "./standin-hooks.js";
import { startDiscordPeer } from "../standin/discord-peer.js";
import { ANILIBRIA_TRANSLATION_TITLE, SOURCES_API_BASE, VIDEO } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

async function pressKey(session, key) {
  await session.cmd("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
  });
  await session.cmd("DELETE", "/actions");
}

test("hls.js and the player come as a script of their own, outside the start-up script", () => {
  const assets = path.join(ROOT, "build-e2e/dist/assets");
  const scripts = readdirSync(assets).filter((name) => name.endsWith(".js"));
  const holding = scripts.filter((name) => readFileSync(path.join(assets, name), "utf8").includes("video_container_footer_ui"));
  assert.equal(holding.length, 1);
  assert.ok(!holding[0].startsWith("index-"), holding[0]);
  assert.ok(readFileSync(path.join(assets, holding[0]), "utf8").includes("enableWorker"), "hls.js travels with the player");
});

test("the watch button opens the player and the HLS stream plays, 10 times out of 10; Discord hears the activity", async () => {
  const fresh = freshEnv();
  const peer = startDiscordPeer({ path: path.join(fresh.env.XDG_RUNTIME_DIR, "discord-ipc-0") });
  await peer.ready;
  const app = await launchSignedIn({ fresh });
  const { session } = app;
  try {
    for (let run = 1; run <= 10; run++) {
      // Title 1 resumes episode 3 at 3 s: the first seek the engine makes.
      await openPlayer(session, 1);
      const state = await waitForPlayback(session, 3, `run ${run}`);
      assert.match(state.src, /^blob:/, "played through Media Source Extensions");
      assert.ok(Math.abs(state.duration - VIDEO.duration) < 0.5, `duration ${state.duration}`);
      if (run === 1) {
        const activity = await waitFor("the player's activity", () =>
          peer.frames.find((f) => f.opcode === 1 && f.json.args.activity.details.startsWith("Смотрит Провожающая")));
        assert.equal(activity.json.args.activity.details, "Смотрит Провожающая в последний путь Фри в 4К");
        // The first preferred translation of the episode, in the episode's own order.
        assert.equal(activity.json.args.activity.state, "3 серия (Studio Band)");
        // The controls show after a move over the picture; the skip highlights sit on the timeline.
        await session.hover(".video_container_play_space3");
        await session.screenshot("player-controls");
      }
      // Under the player the frame's corners are square (hidden anyway, rounded
      // they would clip every composited video frame); elsewhere they are round.
      const corner = () => session.execute("return getComputedStyle(document.querySelector('.page')).borderTopLeftRadius");
      assert.equal(await corner(), "0px");
      await goHome(session);
      assert.equal(await corner(), "18px");
    }
  } finally {
    await app.quit();
    await peer.close().catch(() => {});
  }
});

test("after 14.1 s the position goes to the service and over the events socket", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await control.wait({ kind: "ws-connect" });
    let opened;
    await openPlayer(session, 1, { beforeWatch: () => (opened = Date.now()) });
    await waitForPlayback(session, 3);
    const [save] = await control.wait({ host: "api", method: "POST", path: "episodes/saves/save", timeout: 20000 });
    // The page opens 500 ms after the click; its first tick follows 14,100 ms later.
    const elapsed = Date.now() - opened;
    assert.ok(elapsed >= 14100, `first save after ${elapsed} ms`);
    // Episode 3 of title 1 in Studio Band, 3 s in plus up to 14 s of playback, the 30 s stream's length.
    const body = JSON.parse(save.body);
    assert.deepEqual(Object.keys(body), ["anime_id", "number", "translation", "time", "duration"]);
    assert.deepEqual({ ...body, time: undefined }, {
      anime_id: 1, number: 3, translation: "Studio Band", time: undefined, duration: VIDEO.duration,
    });
    assert.ok(Number.isInteger(body.time) && body.time > 3 && body.time <= 18, `time ${body.time}`);

    const message = await waitFor("the progress message", async () =>
      (await control.log({ kind: "ws-message" })).find((e) => e.direction === "in" && e.data.includes("send_watch_data")));
    assert.deepEqual(JSON.parse(message.data), {
      key: "send_watch_data",
      value: {
        anime_id: 1, episode: 3, translation: "Studio Band", time: body.time,
        agent: "Desktop App", anime_title: titleOf(1),
      },
    });
  } finally {
    await app.quit();
  }
});

test("switching from an HLS quality to an MP4 quality plays the file and keeps the position", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  try {
    // Title 3 has no own uploads: Kodik's 720 (HLS) starts, its 360 is the MP4.
    await openPlayer(session, 3);
    const before = await waitForPlayback(session, 6);
    assert.match(before.src, /^blob:/);

    // A real pointer over the button, as a user's: the controls and the overlay show.
    await session.hover(".video_container [aria-label='settings']");
    await session.click(".video_container [aria-label='settings']");
    await waitFor("the quality row", () => session.execute(
      `const row = [...document.querySelectorAll('.button_text')].find((t) => t.textContent === 'Качество');
       row?.click();
       return Boolean(row);`));
    await session.screenshot("player-quality-menu");
    const chosenAt = await waitFor("the 360p row", () => session.execute(
      `const row = [...document.querySelectorAll('.qua_button .button_text')].find((t) => t.textContent === '360p');
       if (!row) return false;
       const at = document.querySelector('.video_container video').currentTime;
       row.click();
       return { at };`));

    let last;
    const after = await waitFor("the MP4 playing", async () => {
      const state = (last = await videoState(session));
      return state.src.endsWith(".mp4") && !state.paused && state.time > chosenAt.at && state;
    }, { timeout: 20000 }).catch((error) => {
      throw new Error(`${error.message}; chosen at ${chosenAt.at} s; the video: ${JSON.stringify(last)}`);
    });
    assert.equal(after.src, VIDEO.mp4);
    assert.ok(after.time - chosenAt.at < 3, `continued at ${after.time} s after ${chosenAt.at} s`);
    await waitForPlayback(session, after.time, "the MP4");
  } finally {
    await app.quit();
  }
});

test("f enters full screen without the title bar, escape leaves it", async () => {
  const app = await launchSignedIn();
  const { session } = app;
  try {
    await openPlayer(session, 1);
    await waitForPlayback(session, 3);
    const windowed = await session.execute("return [innerWidth, innerHeight]");
    assert.deepEqual(windowed, [1024, 650]);
    assert.equal(await session.exists(".titlebar"), true);

    await pressKey(session, "f");
    await waitFor("full screen", () => session.execute(
      "return !document.querySelector('.titlebar') && innerWidth === screen.width && innerHeight === screen.height"));
    await session.screenshot("player-fullscreen");

    await pressKey(session, "\uE00C");
    await waitFor("the window again", () => session.execute(
      "return Boolean(document.querySelector('.titlebar')) && innerWidth === 1024 && innerHeight === 650"));
  } finally {
    await app.quit();
  }
});

test("a failed source lookup is reported and the next lookup's stream plays", async () => {
  await control.scenario({ failLookups: ["velmora"] });
  const app = await launchSignedIn();
  const { session } = app;
  try {
    // The title's translation chosen before: the Anilibria lookup is the fallback.
    await openPlayer(session, 1, {
      beforeWatch: () => session.execute("localStorage.setItem('translation_1', arguments[0])", ANILIBRIA_TRANSLATION_TITLE),
    });
    const [report] = await control.wait({ host: "sources", method: "POST", path: "reports/catch" });
    assert.deepEqual(JSON.parse(report.body), {
      classification: "v3_get_sources;",
      error: `velmora; Request failed with status code 500; ${SOURCES_API_BASE}kodik/additional/1/3?translation=${ANILIBRIA_TRANSLATION_TITLE}`,
    });
    const [fallback] = await control.wait({ host: "sources", method: "GET", path: "videos/sources/1/3" });
    assert.equal(fallback.query.source, ANILIBRIA_TRANSLATION_TITLE.toLowerCase());
    assert.equal(fallback.query.ip, "1.1.1.1");
    assert.ok(fallback.seq > report.seq);
    await waitForPlayback(session, 3);
    const lookups = await control.log({ host: "sources", method: "GET", path: "videos/sources/1/3" });
    assert.deepEqual(lookups.map((e) => e.query.source), [ANILIBRIA_TRANSLATION_TITLE.toLowerCase()],
      "Anilibria's 720 makes the Kodik lookup needless");
  } finally {
    await app.quit();
  }
});
