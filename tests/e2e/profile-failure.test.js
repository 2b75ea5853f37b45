// A profile that cannot be loaded, in the real window: the page says so in
// place of a spinner that would turn for ever.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./harness.js";
import { text } from "./social-pages.js";
import { useStandin } from "./standin-hooks.js";

const { control, launchSignedIn } = useStandin();

const FAILED = "Не удалось загрузить профиль";

test("a profile that cannot be loaded says so instead of spinning: an unknown user, and a name of nothing but spaces", async () => {
  const app = await launchSignedIn();
  try {
    // A name that draws nothing names nobody: nothing is asked for it.
    assert.equal((await app.secondLaunch(["vmra://profile?username=%20%20%20"])).code, 0);
    await app.session.waitForText(FAILED);
    assert.equal(await app.session.exists(".profile-block .loader"), false);

    assert.equal((await app.secondLaunch(["vmra://profile?username=nobody_here"])).code, 0);
    const [info] = await control.wait({ host: "api", method: "GET", path: "users/info/nobody_here" });
    assert.equal(info.status, 404);
    await waitFor("the failure text in place of the spinner", async () =>
      (await text(app, ".profile-block")) === FAILED && !(await app.session.exists(".profile-block .loader")));
    assert.deepEqual(
      (await control.log({ host: "api", method: "GET", path: "users/info/" })).map((e) => e.path),
      ["/users/info/nobody_here"],
    );
    // The frame stays: the navigation leads on.
    assert.ok(await app.session.exists(".navigation"));
    await app.session.screenshot("profile-not-found");
  } finally {
    await app.quit();
  }
});
