// On a machine without a GPU render node (Xvfb here) the client draws without
// accelerated compositing: the window still shows the page and every change
// of it. Read from the X screen itself, not through WebDriver.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { launchApp, runToEnd, waitFor } from "./harness.js";

test("without a render node the page is drawn and redrawn in the window", async () => {
  assert.equal(existsSync("/dev/dri/renderD128"), false, "this check needs a machine without a GPU render node");
  const app = await launchApp({ env: { WEBKIT_FORCE_COMPOSITING_MODE: undefined } });
  try {
    await app.session.waitForSelector(".auth_container", 20000);
    // The window is centred on the 1920x1080 screen: its middle is the page's.
    const middle = async () =>
      (await runToEnd("import", ["-window", "root", "-crop", "1x1+960+540", "-depth", "8", "txt:-"], { env: app.env })).stdout;
    for (const [colour, shown] of [["rgb(255, 0, 0)", "#FF0000"], ["rgb(0, 0, 255)", "#0000FF"]]) {
      await app.session.execute(
        "for (const el of document.querySelectorAll('*')) el.style.background = arguments[0];",
        colour,
      );
      await waitFor(`the window showing ${colour}`, async () => (await middle()).includes(shown), { timeout: 5000 });
    }
  } finally {
    await app.quit();
  }
});
