// A profile picture upload the service never answers: the page gives up after
// the upload limit and says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { choosePicture, openOwnProfile } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";
import { png } from "../standin/lib/png.js";

const { control, launchSignedIn } = useStandin();

test("an upload that never gets an answer ends with the failure text", async () => {
  await control.scenario({ rules: [{ host: "api", method: "POST", path: "media/a/upload/", hang: true }] });
  const app = await launchSignedIn();
  try {
    await openOwnProfile(app);
    await choosePicture(app, ".profile-banner-change-input", "banner.png", png(400, 100, "#3a6e8f", { stripe: true }));
    await control.wait({ host: "api", method: "POST", path: "media/a/upload/banner" });
    assert.ok(await app.session.exists(".profile-banner-change.uploading .loader"));
    // The upload limit is two minutes.
    await app.session.waitForText("Произошла ошибка", 130000);
    assert.equal(await app.session.exists(".profile-banner-change.uploading"), false);
  } finally {
    await app.quit();
  }
});
