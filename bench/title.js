#!/usr/bin/env node
// The anime page behind a large title cache: from the click on a home card's
// picture to the title on the screen, and to the title request reaching the
// service, with an empty "animes.json" beside one of about 5 MB (4,000
// titles). The click comes as soon as the home cards are shown, while the
// four blocks' additions to the cache are still being written; a second
// visit (home, then the same card again) finds the blocks' titles cached.
// The service is the loopback stand-in of the end-to-end tests, so run it
// where its fixed ports are free (a private network namespace, as the tests).
//
//   node bench/title.js [--runs N] [--titles N] [--exe PATH]
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { argValue, buildBench, ensureDisplayAndBus, fmt, median, spread } from "./common.js";
import { freshEnv, hostFilePath, launchApp, startStandinForTests, waitFor } from "../tests/e2e/harness.js";
import { ANIME } from "../tests/standin/data.js";

await ensureDisplayAndBus();

const runs = Number(argValue("--runs", "5"));
const titles = Number(argValue("--titles", "4000"));
const exe = argValue("--exe", null) ?? (buildBench(), path.resolve("build-bench/velmora"));

// Titles of the shape the service sends, none of them one the home blocks
// show, so that the blocks' first answers all add to the cache.
function largeCache(count) {
  const template = ANIME[0];
  const description = "Длинное описание тайтла для кэша, как у настоящих записей сервиса. ".repeat(9);
  const list = Array.from({ length: count }, (_, i) => ({
    ...template,
    id: 100000 + i,
    titles: { russian: `Тайтл кэша ${i}`, english: `Cached title ${i}`, romaji: `Cached title ${i}` },
    description,
    genres: [{ id: 1, name: "Приключения" }, { id: 2, name: "Драма" }, { id: 3, name: "Фэнтези" }],
  }));
  return JSON.stringify(list, null, 2);
}
const LARGE = largeCache(titles);

const { standin, control } = await startStandinForTests();

// One launch: signed in, home cards shown, then two visits of the first card's title.
async function sample(cache) {
  const fresh = freshEnv();
  if (cache) {
    const file = hostFilePath(fresh.env, "animes.json");
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, cache);
  }
  await control.reset();
  const app = await launchApp({ binary: exe, fresh });
  const { session } = app;
  try {
    await session.waitForSelector(".auth_container", 20000);
    const { accessToken, refreshToken } = await control.tokens();
    await app.signIn(accessToken, refreshToken);
    const visits = [];
    for (let visit = 0; visit < 2; visit++) {
      await session.waitForSelector(".index-block-content-element-image", 20000);
      // The page stamps the click and the title's first appearance on the
      // clock the stand-in stamps its requests with.
      await session.execute(`
        window.__clickAt = null; window.__shownAt = null;
        document.addEventListener('click', () => (window.__clickAt ??= Date.now()), { capture: true, once: true });
        new MutationObserver((_, observer) => {
          if (document.querySelector('.title-content-title')?.textContent) { window.__shownAt = Date.now(); observer.disconnect(); }
        }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
      const since = (await control.log({})).at(-1)?.seq ?? 0;
      await session.click(".index-block-content-element-image");
      const { clickAt, shownAt } = await waitFor("the title", async () => {
        const t = await session.execute("return { clickAt: window.__clickAt, shownAt: window.__shownAt }");
        return t.shownAt ? t : null;
      }, { timeout: 30000, interval: 20 });
      const [request] = await control.wait({ host: "api", path: "anime/ids", since, timeout: 30000 });
      visits.push({ shown: shownAt - clickAt, request: request.at - clickAt });
      await session.click(".titlebar-left .titlebar-button");
    }
    return visits;
  } finally {
    await app.quit();
  }
}

const results = { empty: [], large: [] };
try {
  // One unrecorded round warms the page cache of the executable and the web view.
  await sample(null);
  for (let run = 0; run < runs; run++) {
    results.empty.push(await sample(null));
    results.large.push(await sample(LARGE));
  }
} finally {
  await standin.close();
}

console.log(`animes.json: ${titles} titles, ${(LARGE.length / 1e6).toFixed(1)} MB; ${runs} runs; medians in ms`);
console.log("cache        visit   click→title shown   click→title request   spread over runs, min–median–max: shown / request   (each run: shown/request)");
for (const [name, samples] of Object.entries(results)) {
  for (const visit of [0, 1]) {
    const shown = samples.map((s) => s[visit].shown);
    const request = samples.map((s) => s[visit].request);
    const all = samples.map((s) => `${s[visit].shown}/${s[visit].request}`).join(" ");
    console.log(`${name.padEnd(12)} ${visit === 0 ? "first " : "second"}  ${fmt(median(shown)).padStart(17)}   ${fmt(median(request)).padStart(19)}   ${`${spread(shown, 0)} / ${spread(request, 0)}`.padEnd(50)}   (${all})`);
  }
}
