// How the sign-in screen looks in the real window: typed text readable on the
// dark page under light and dark desktop themes, the whole screen inside the
// minimum window with the error and the spinner, and a painted screen with
// its title-bar icons while the web-font service never answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchApp, luminance, pixelsIn, useStandin, waitFor } from "./harness.js";

const stand = useStandin();

const PAGE_BACKGROUND = [0x19, 0x19, 0x19];
const near = (a, b, tolerance = 6) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

async function revealedForm(app) {
  await app.session.waitForSelector(".auth_container_2.revealed input[name='username']");
  await waitFor("the revealed form", () =>
    app.session.execute("return getComputedStyle(document.querySelector('.auth_container_2')).opacity === '1'"));
}

for (const theme of ["Adwaita", "Adwaita:dark"]) {
  test(`typed text in the sign-in fields is light on the dark page under the ${theme} theme`, async () => {
    const app = await launchApp({ env: { GTK_THEME: theme } });
    try {
      await revealedForm(app);
      await app.session.type("input[name='username']", "WWWWWWWWWW");
      await app.session.type("input[name='password']", "secret-secret");
      // The text sits inside the field's padding; the border stays out of the sample.
      const field = await app.session.rect("input[name='username']");
      const inner = { x: field.x + 25, y: field.y + 12, width: field.width - 50, height: field.height - 24 };
      const png = await app.session.screenshotPixels(`sign-in-typed-${theme.replace(":", "-")}`);
      const brightest = Math.max(...pixelsIn(png, inner).map(luminance));
      assert.ok(brightest > 170, `typed text is drawn light (brightest ${brightest.toFixed(0)})`);
      // The field itself stays the page's dark background, not a light system field.
      assert.ok(near(png.rgb(Math.round(field.x + field.width - 30), Math.round(field.y + 6)), PAGE_BACKGROUND));
      assert.equal(
        await app.session.execute("return getComputedStyle(document.querySelector('input[name=username]')).color"),
        await app.session.execute("return getComputedStyle(document.body).color"),
      );
    } finally {
      await app.quit();
    }
  });
}

test("with the error and the spinner the sign-in screen fits the 1024x650 window without a scrollbar", async () => {
  await stand.control.scenario({ wrongPassword: true });
  const app = await launchApp();
  try {
    await revealedForm(app);
    await app.session.click("button.auth-enter-button");
    await app.session.waitForSelector(".auth-error");
    // The next attempt never gets an answer: the spinner stays beside the error.
    await stand.control.scenario({ rules: [{ host: "api", path: "app2/auth/login", hang: true }] });
    await app.session.click("button.auth-enter-button");
    await app.session.waitForSelector(".auth_container_2 .loader");
    await stand.control.wait({ host: "api", path: "app2/auth/login", count: 2 });

    const layout = await app.session.execute(`
      const root = document.scrollingElement;
      const lowest = Math.max(...[...document.querySelectorAll(".auth_container *")].map((e) => e.getBoundingClientRect().bottom));
      return { innerWidth, innerHeight, scrollHeight: root.scrollHeight, scrollWidth: root.scrollWidth, lowest };`);
    await app.session.screenshot("sign-in-error-busy");
    assert.deepEqual([layout.innerWidth, layout.innerHeight], [1024, 650]);
    assert.ok(layout.scrollHeight <= layout.innerHeight, `no vertical scrolling (${layout.scrollHeight} > ${layout.innerHeight})`);
    assert.ok(layout.scrollWidth <= layout.innerWidth, `no horizontal scrolling (${layout.scrollWidth})`);
    assert.ok(layout.lowest <= layout.innerHeight, `nothing below the window edge (lowest at ${layout.lowest})`);
  } finally {
    await app.quit();
  }
});

test("the sign-in choice buttons are drawn dark with light text", async () => {
  const app = await launchApp();
  try {
    await revealedForm(app);
    await app.session.click(".text_button");
    await app.session.waitForSelector(".auth-choose-menu-button");
    const colours = await app.session.execute(`
      return [...document.querySelectorAll(".auth-choose-menu-button")].map((b) => {
        const s = getComputedStyle(b);
        return [s.backgroundColor, s.color];
      });`);
    assert.equal(colours.length, 3);
    for (const [background, text] of colours) {
      const [br, bg, bb] = background.match(/\d+/g).map(Number);
      const [tr, tg, tb] = text.match(/\d+/g).map(Number);
      assert.ok(luminance([br, bg, bb]) < 80 && luminance([tr, tg, tb]) > 180, `${background} / ${text}`);
    }
    await app.session.screenshot("sign-in-menu");
  } finally {
    await app.quit();
  }
});

test("a web-font service that never answers leaves the sign-in screen painted within 2 s", async (t) => {
  await stand.control.scenario({ rules: [{ host: "fonts", hang: true }] });
  const app = await launchApp({ pageLoadStrategy: "none" });
  try {
    await stand.control.wait({ host: "fonts", path: "css2", count: 2 });
    // The moments are taken in the page, not from how often a screenshot
    // happens to be taken: when the sign-in block's fade begins (the start
    // time of its opacity transition) and the first frame at which the block
    // is at least 60 % opaque (white on the dark background is then as
    // bright as the screenshots below ask). How soon the page itself starts
    // depends on the machine's load; the fade does not.
    await app.session.execute(`
      const look = () => {
        const block = document.querySelector(".auth_container_2");
        if (block && block.classList.contains("revealed") && window.__revealStartedAt === undefined) {
          const fade = block.getAnimations().find((a) => a.transitionProperty === "opacity");
          window.__revealStartedAt = fade && fade.startTime !== null ? fade.startTime : null;
        }
        if (block && Number(getComputedStyle(block).opacity) >= 0.6) window.__textsShownAt = performance.now();
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);`);
    // Screenshots as the page's clock runs: the dark screen with the logo must
    // be there at once, and the texts as soon as the screen reveals them.
    let painted = null;
    let texts = null;
    for (let shot = 0; !texts; shot++) {
      const at = await app.session.execute("return performance.now()");
      const png = await app.session.screenshotPixels("sign-in-fonts-hang");
      const corner = png.rgb(png.width - 40, png.height - 40);
      const logo = pixelsIn(png, await app.session.rect(".logo")).some(([r, g, b]) => r > 200 && g < 120 && b < 150);
      if (near(corner, PAGE_BACKGROUND) && logo) painted ??= at;
      const headline = await app.session.rect(".auth_text");
      if (painted !== null && headline.height > 0 && pixelsIn(png, headline).some((p) => luminance(p) > 150)) texts = at;
      if (at > 10000) break;
    }
    const { shown, fadeFrom } = await app.session.execute(
      "return { shown: window.__textsShownAt ?? null, fadeFrom: window.__revealStartedAt ?? null }",
    );
    t.diagnostic(
      `painted at ${painted?.toFixed(0)} ms, fade from ${fadeFrom?.toFixed(0)} ms, texts shown at ${shown?.toFixed(0)} ms and seen in a screenshot at ${texts?.toFixed(0)} ms of the page's clock`,
    );
    assert.ok(painted !== null && painted <= 2000, `dark screen with the logo at ${painted?.toFixed(0)} ms`);
    assert.ok(texts !== null, "the texts never showed in a screenshot");
    assert.ok(shown !== null, "the sign-in block never became visible");
    // The texts come with the screen's own fade (0.65 s), held by nothing:
    // 60 % opaque well within a second of its start. A fade already over
    // when the look began had nothing to wait for either.
    if (fadeFrom !== null) assert.ok(shown - fadeFrom <= 1000, `texts shown ${(shown - fadeFrom).toFixed(0)} ms after the fade began`);

    // No icon spells its name: each one is drawn by the client's own icon
    // face, one square em inside its button.
    const icons = await app.session.execute(`
      return [...document.querySelectorAll(".titlebar .material-symbols-rounded")].map((i) => {
        const r = i.getBoundingClientRect(), p = i.parentElement.getBoundingClientRect();
        const text = document.createRange();
        text.selectNodeContents(i);
        return { inside: r.left >= p.left && r.right <= p.right, width: r.width, text: Math.round(text.getBoundingClientRect().width), visibility: getComputedStyle(i).visibility };
      });`);
    assert.equal(icons.length, 4);
    for (const icon of icons) assert.deepEqual(icon, { inside: true, width: 14, text: 14, visibility: "visible" });
    assert.equal(await app.session.execute("return document.readyState"), "interactive", "the font sheets are still pending");
  } finally {
    await app.quit();
  }
});

test("once the icon font has loaded, the title-bar icons show", async () => {
  const app = await launchApp();
  try {
    await app.session.waitForSelector(".titlebar .material-symbols-rounded");
    await waitFor("the icon font", () =>
      app.session.execute("return document.documentElement.classList.contains('icons-ready')"));
    const visibility = await app.session.execute(
      "return getComputedStyle(document.querySelector('.titlebar .material-symbols-rounded')).visibility");
    assert.equal(visibility, "visible");
    await app.session.screenshot("titlebar-icons");
  } finally {
    await app.quit();
  }
});
