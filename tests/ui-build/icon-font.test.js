// The fallback icon font made at build time: which names the UI sources are
// read to draw, and that the cut font draws exactly those, as the full font does.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import wawoff2 from "wawoff2";
import { buildIconFont, shaperFor, SOURCE_FONT } from "../../tools/icon-font/font.js";
import { collectIconNames, iconNamesIn } from "../../tools/icon-font/names.js";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");

const SOURCES = [
  // [what, source, names]
  ["written text", `<span className="material-symbols-rounded">close</span>`, ["close"]],
  ["more classes, spaces around", `<span className="material-symbols-rounded big" aria-hidden>\n  error\n</span>`, ["error"]],
  ["chosen between names", `<span className="material-symbols-rounded">{paused ? "play_arrow" : 'pause'}</span>`, ["pause", "play_arrow"]],
  ["passed on from an icon property", `<span className="material-symbols-rounded">{icon}</span><Row icon="arrow_back" />`, ["arrow_back"]],
  ["a table of rows", `const ROWS = [{ icon: "high_quality", text: "Качество" }, { icon: 'more_horiz' }];`, ["high_quality", "more_horiz"]],
  ["a row's icon", `<span className="material-symbols-rounded">{row.icon}</span>`, []],
  ["other elements", `<div className="material-symbols-rounded">home</div><span className="text">home_work</span>`, ["home"]],
];

test("the icon names a source draws", () => {
  for (const [what, source, names] of SOURCES) {
    assert.deepEqual([...iconNamesIn(source, "x.tsx")].sort(), names, what);
  }
});

test("an icon whose name cannot be read from the source stops the build", () => {
  assert.throws(() => iconNamesIn(`<span className="material-symbols-rounded">{iconFor(state)}</span>`, "Player.tsx"), /Player\.tsx: cannot tell which icons/);
  assert.throws(() => iconNamesIn(`<span className="material-symbols-rounded">Play</span>`, "Player.tsx"), /"Play" is not an icon name/);
  assert.throws(() => iconNamesIn(`<Row icon="arrow back" />`, "Menu.tsx"), /"arrow back" is not an icon name/);
});

test("the UI's icons are found: title bar, navigation, player", () => {
  const names = collectIconNames(UI);
  for (const name of ["home", "minimize", "stop", "close", "search", "bookmark", "group_search", "settings", "logout", "play_arrow", "pause", "volume_up", "no_sound", "slow_motion_video", "arrow_back", "error"]) {
    assert.ok(names.includes(name), name);
  }
});

test("the cut font draws each UI icon as the full font does, and no other icon", async () => {
  const names = collectIconNames(UI);
  const { sfnt, woff2 } = await buildIconFont(names);
  const full = shaperFor(await wawoff2.decompress(fs.readFileSync(SOURCE_FONT)));
  const cut = shaperFor(sfnt);
  for (const name of names) {
    const [drawn, ...rest] = cut(name);
    assert.equal(rest.length, 0, `${name} is one glyph`);
    const [original] = full(name);
    assert.deepEqual([drawn.advance, drawn.path], [original.advance, original.path], name);
  }
  // An icon the UI does not draw is not carried: its letters stay letters.
  assert.equal(full("delete").length, 1);
  assert.equal(cut("delete").length, "delete".length);
  assert.ok(woff2.length < 16 * 1024, `the cut font is small (${woff2.length} bytes)`);
  assert.equal(woff2.subarray(0, 4).toString("latin1"), "wOF2");
});

test("a name the icon font has no icon for stops the build", async () => {
  await assert.rejects(buildIconFont(["home", "not_an_icon"]), /"not_an_icon" is not an icon of Material Symbols Rounded/);
});
