// Discord presence from the real window: start-up connects once to the peer on
// $XDG_RUNTIME_DIR/discord-ipc-0 and the page's update_rich_presence becomes
// one SET_ACTIVITY frame.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { freshEnv, launchApp, waitFor } from "./harness.js";
import { startDiscordPeer } from "../standin/discord-peer.js";

test("the page's presence update reaches Discord as one frame; after Discord quits the call fails and the app lives", async () => {
  const fresh = freshEnv();
  const peer = startDiscordPeer({ path: path.join(fresh.env.XDG_RUNTIME_DIR, "discord-ipc-0") });
  await peer.ready;
  const app = await launchApp({ fresh });
  try {
    await waitFor("the handshake", () => peer.frames.some((f) => f.opcode === 0));
    const handshake = peer.frames.find((f) => f.opcode === 0);
    assert.match(handshake.body, /^\{"client_id":"\d+","v":1\}$/);

    const res = await app.session.invoke("update_rich_presence", {
      details: "Смотрит «Фрирен»",
      stateText: "Серия 3 \"AniLibria\"",
      largeImage: "your_image_key",
    });
    assert.deepEqual(res, { ok: true, value: null });
    const activity = await waitFor("the activity frame", () => peer.frames.find((f) => f.opcode === 1));
    assert.equal(activity.json.cmd, "SET_ACTIVITY");
    assert.deepEqual(activity.json.args.activity, {
      assets: { large_image: "your_image_key", large_text: "Velmora" },
      details: "Смотрит «Фрирен»",
      state: "Серия 3 \"AniLibria\"",
    });
    assert.ok(activity.body.includes("Смотрит"), "Cyrillic travels as UTF-8, not escaped");
    assert.equal(peer.frames.filter((f) => f.opcode === 0).length, 1, "one connection for the run");

    await peer.close();
    const after = await waitFor("the broken-pipe answer", async () => {
      const r = await app.session.invoke("update_rich_presence", { details: "a", stateText: "b", largeImage: "c" });
      return !r.ok && r;
    });
    assert.match(after.error, /\(os error (32|104)\)$/);
    assert.equal(await app.session.execute("return 1 + 1"), 2, "the app keeps running");
  } finally {
    await app.quit();
    await peer.close().catch(() => {});
  }
});
