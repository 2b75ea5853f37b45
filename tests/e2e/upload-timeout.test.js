// A profile picture upload the service never answers: the page gives up after
// the upload limit and says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { png } from "../standin/lib/png.js";
import { useStandin } from "./standin-hooks.js";

const { control, launchSignedIn } = useStandin();

test("an upload that never gets an answer ends with the failure text", async () => {
  await control.scenario({ rules: [{ host: "api", method: "POST", path: "media/a/upload/", hang: true }] });
  const app = await launchSignedIn();
  try {
    await app.session.execute("document.querySelector('.nav-user').click()");
    await app.session.waitForSelector(".profile-banner-change-input");
    const banner = path.join(app.base, "banner.png");
    writeFileSync(banner, png(400, 100, "#3a6e8f", { stripe: true }));
    const input = await app.session.find(".profile-banner-change-input");
    await app.session.cmd("POST", `/element/${input}/value`, { text: banner });
    await control.wait({ host: "api", method: "POST", path: "media/a/upload/banner" });
    assert.ok(await app.session.exists(".profile-banner-change.uploading .loader"));
    // The upload limit is two minutes.
    await app.session.waitForText("Произошла ошибка", 130000);
    assert.equal(await app.session.exists(".profile-banner-change.uploading"), false);
  } finally {
    await app.quit();
  }
});
