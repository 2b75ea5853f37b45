// Keys that are no keys, in the real window: a key answered with a web page,
// or with a key of the wrong length, ends the start with the load-error
// message, without a spinner and without loading the segments again and
// again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { FROM_START, openPlayer } from "./player-flow.js";
import { VIDEO } from "../standin/data.js";

const { control, launchSignedIn } = useStandin();

const shownMessage = (session) => session.execute(`const alert = document.querySelector('.player_alert');
  return alert && !alert.classList.contains('hidden') ? alert.textContent : '';`);

const LOAD_ERROR = "Произошла ошибка загрузки.";
const spinnerShown = (session) =>
  session.execute("return document.querySelector('.video_container_loader_space .loader') !== null");

for (const { key, slug, rule } of [
  { key: "a web page (status 200)", slug: "page", rule: { body: "<!DOCTYPE html><html><head><title>Вход</title></head><body><p>Войдите, чтобы смотреть.</p></body></html>", contentType: "text/html; charset=utf-8" } },
  { key: "32 bytes", slug: "32-bytes", rule: { bodyBase64: Buffer.alloc(32, 0x5a).toString("base64") } },
  { key: "8 bytes", slug: "8-bytes", rule: { bodyBase64: Buffer.alloc(8, 0x5a).toString("base64") } },
]) {
  test(`a key answered with ${key} ends the start with the load-error message, without a spinner or endless loading`, async () => {
    await control.scenario({ rules: [
      { host: "sources", method: "GET", path: `videos/sources/${FROM_START.animeId}/`, json: [
        { quality: 720, src: VIDEO.encrypted, srcName: "Kodik" },
      ] },
      { host: "media", path: "video/hls-aes/enc.key", ...rule },
    ] });
    const app = await launchSignedIn();
    const { session } = app;
    try {
      await openPlayer(session, FROM_START.animeId);
      await waitFor("the load-error message without a spinner", async () =>
        (await shownMessage(session)) === LOAD_ERROR && !(await spinnerShown(session)), { timeout: 30000 });
      // It stays so, and the segments are not fetched again and again.
      const [last] = (await control.log({ host: "media", path: "video/hls-aes/" })).slice(-1);
      const more = await control.wait({ host: "media", path: "video/hls-aes/", since: last.seq, timeout: 5000 })
        .then(() => true, () => false);
      assert.equal(more, false, "nothing more loads");
      const segments = await control.log({ host: "media", path: "video/hls-aes/segment" });
      assert.ok(segments.length <= 12, `segment requests: ${segments.length}`);
      assert.equal(await shownMessage(session), LOAD_ERROR);
      assert.equal(await spinnerShown(session), false);
      await session.screenshot(`player-broken-key-${slug}`);
    } finally {
      await app.quit();
    }
  });
}
