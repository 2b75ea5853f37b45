// The UI's import layering as ESLint enforces it: each case lints one import
// line as if it stood in the named file. An import is judged by the file it
// reaches, so every spelling of one path gets the same answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const eslint = new ESLint({ cwd: ROOT });

async function findings(file, code) {
  const [result] = await eslint.lintText(code, { filePath: path.join(ROOT, file) });
  return result.messages.filter((m) => m.ruleId === "velmora/layering");
}

function layeringFindings(file, source, { dynamic = false } = {}) {
  return findings(file, dynamic ? `export const load = () => import("${source}");\n` : `export * from "${source}";\n`);
}

const CASES = [
  // [file, import, allowed]
  ["ui/catalogue/Page.tsx", "../core/store", true],
  ["ui/catalogue/Page.tsx", "./columns", true],
  ["ui/catalogue/Page.tsx", "../player/Player", false],
  ["ui/catalogue/Page.tsx", "../social", false],
  ["ui/catalogue/Page.tsx", "../app/App", false],
  ["ui/catalogue/Page.tsx", "../test/fakeBridge", false],
  ["ui/catalogue/Page.test.tsx", "../test/fakeBridge", true],
  ["ui/catalogue/Page.test.tsx", "../settings/preferences", false],
  ["ui/player/parts/Deep.tsx", "../../social/types", false],
  ["ui/player/parts/Deep.tsx", "../../core/format", true],
  ["ui/social/Row.tsx", "../catalogue/averageColor", false],
  ["ui/settings/Row.tsx", "../player/volume", false],
  ["ui/core/Thing.ts", "../settings/updater", false],
  ["ui/core/Thing.ts", "../app/routes", false],
  ["ui/core/Thing.ts", "./bridge", true],
  ["ui/core/Thing.test.ts", "../test/fakeHttp", true],
  ["ui/core/Thing.test.ts", "../player/skips", false],
  ["ui/app/Shell.tsx", "../player/Player", true],
  ["ui/main.tsx", "./social/FriendsPage", true],
  // No file is exempt: the settings page's skip choices come from core.
  ["ui/settings/settingRows.tsx", "../player/skips", false],
  ["ui/settings/settingRows.tsx", "../core/playerPreferences", true],
  // Other spellings of the same files.
  ["ui/core/Thing.ts", "./../player/skips", false],
  ["ui/core/Thing.ts", "../../ui/player/skips", false],
  ["ui/core/Thing.ts", "../core/../player/skips", false],
  ["ui/core/Thing.ts", ".././app/routes", false],
  ["ui/core/Thing.ts", "../player/skips?raw", false],
  ["ui/core/Thing.ts", "/player/skips", false], // Vite reads it from the UI's root
  ["ui/core/Thing.ts", `${ROOT}/ui/player/skips`, false],
  ["ui/catalogue/Page.tsx", "./../../ui/social/types", false],
  ["ui/player/parts/Deep.tsx", "./../../../ui/settings/updater", false],
  ["ui/core/Thing.test.ts", "./../../ui/player/skips", false],
  ["ui/catalogue/Page.tsx", "../../ui/test/fakeBridge", false],
  // ...and of allowed ones: the file reached decides, not the words in the path.
  ["ui/core/Thing.ts", "./../core/format", true],
  ["ui/core/Thing.ts", "../../ui/core/format", true],
  ["ui/core/Thing.ts", "./player/format", true],
  ["ui/core/Thing.ts", "../playerShared", true],
  ["ui/catalogue/Page.tsx", "../player/../core/store", true],
  ["ui/player/parts/Deep.tsx", "../../player/Player", true],
  ["ui/player/parts/Deep.tsx", "..", true],
  ["ui/core/Thing.ts", "react", true],
];

test("layering: each import is allowed or refused as the layer rules say", async () => {
  for (const [file, source, allowed] of CASES) {
    const findings = await layeringFindings(file, source);
    assert.equal(findings.length === 0, allowed, `${file} importing ${source}: ${JSON.stringify(findings)}`);
  }
});

test("layering: a dynamic import() is held to the same rules", async () => {
  assert.equal((await layeringFindings("ui/catalogue/Page.tsx", "../player/Player", { dynamic: true })).length, 1);
  assert.equal((await layeringFindings("ui/catalogue/Page.tsx", "../core/api", { dynamic: true })).length, 0);
  assert.equal((await layeringFindings("ui/app/Shell.tsx", "../player/Player", { dynamic: true })).length, 0);
});

test("layering: every form of import is judged by the file it reaches", async () => {
  const forms = [
    'import { skips } from "./../player/skips";',
    'import type { Skip } from "../../ui/player/skips";',
    'export { skips } from "./../player/skips";',
    "export const load = () => import(`./../player/skips`);",
    'export type Skip = import("../../ui/player/skips").Skip;',
  ];
  for (const code of forms) {
    const found = await findings("ui/core/Thing.ts", `${code}\n`);
    assert.equal(found.length, 1, `${code}: ${JSON.stringify(found)}`);
    assert.match(found[0].message, /reaches ui\/player\/skips\. ui\/core is the bottom layer/);
  }
  // A path made at run time is not a path the linter can follow.
  assert.equal((await findings("ui/core/Thing.ts", "export const load = (p: string) => import(`../${p}`);\n")).length, 0);
});
