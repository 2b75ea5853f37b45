// Pictures on the profile and friends pages that fail to load.
import { test } from "node:test";
import { waitFor } from "./harness.js";
import { openFromNavigation } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";

const { control, launchSignedIn } = useStandin();

test("pictures that fail to load show a dark fill in their own shape, never the broken-image icon", async () => {
  await control.scenario({
    rules: [
      { host: "media", path: "media/user/", status: 404 },
      { host: "media", path: "media/userbanner/", status: 404 },
    ],
  });
  const app = await launchSignedIn();
  try {
    await app.session.execute("document.querySelector('.nav-user').click()");
    await app.session.waitForSelector(".profile-banner-image.picture-blank");
    await app.session.waitForSelector(".profile-avatar-avatar-image.picture-blank");
    await app.session.waitForSelector(".nav-user-avatar.picture-blank");
    await app.session.screenshot("profile-pictures-missing");
    await openFromNavigation(app, "Друзья");
    await waitFor("blank avatars on the friends page", () =>
      app.session.execute(
        "const all = [...document.querySelectorAll('.friends-block-element-avatar')]; return all.length > 0 && all.every((img) => img.classList.contains('picture-blank'))",
      ));
    await app.session.screenshot("friends-pictures-missing");
  } finally {
    await app.quit();
  }
});
