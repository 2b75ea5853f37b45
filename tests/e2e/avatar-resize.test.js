// A very large picture chosen as the avatar: the page keeps drawing while it
// is made small, and the new avatar stays shown on the way back to the profile.
import { test } from "node:test";
import assert from "node:assert/strict";
import { choosePicture, openFromNavigation, openOwnProfile } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";
import { png } from "../standin/lib/png.js";

const { control, launchSignedIn } = useStandin();

test("a very large avatar is resized off the page's thread with the spinner on screen, and shows again when the profile is reopened", async () => {
  const app = await launchSignedIn();
  try {
    await openOwnProfile(app);
    // The longest pause between timer ticks shows whether the page's thread was held.
    await app.session.execute(
      `window.__gap = 0; let last = performance.now();
       window.__ticker = setInterval(() => { const t = performance.now(); window.__gap = Math.max(window.__gap, t - last); last = t; }, 20);`,
    );
    await choosePicture(app, ".profile-avatar-change-input", "huge.png", png(8000, 8000, "#8f3a6e", { stripe: true }));
    await app.session.waitForSelector(".profile-avatar-change.uploading .loader");
    await app.session.screenshot("profile-avatar-uploading");
    const [upload] = await control.wait({ host: "api", method: "POST", path: "media/a/upload/avatar", timeout: 60000 });
    const sentPng = Buffer.from(upload.parts[0].base64, "base64");
    assert.deepEqual([sentPng.readUInt32BE(16), sentPng.readUInt32BE(20)], [250, 250]);
    await app.session.waitForText("Аватар будет обновлен в скором времени");
    const gap = await app.session.execute("clearInterval(window.__ticker); return window.__gap");
    // Resized on the page's thread, a picture this large holds it for seconds;
    // in a worker the page keeps its 20 ms ticks, but for the pauses a loaded
    // machine's scheduling adds.
    assert.ok(gap < 1500, `the page's thread was held for ${Math.round(gap)} ms`);
    assert.equal(await app.session.exists(".profile-avatar-change.uploading"), false);

    const uploaded = await app.session.execute("return document.querySelector('.profile-avatar-avatar-image').src");
    assert.match(uploaded, /^data:image\/png;base64,/);
    await openFromNavigation(app, "Друзья");
    await app.session.waitForSelector(".friends-block-element");
    await app.session.execute("document.querySelector('.nav-user').click()");
    await app.session.waitForSelector(".profile-avatar-avatar-image");
    assert.equal(await app.session.execute("return document.querySelector('.profile-avatar-avatar-image').src"), uploaded);
    assert.equal(await app.session.execute("return document.querySelector('.nav-user-avatar').src"), uploaded);
  } finally {
    await app.quit();
  }
});
