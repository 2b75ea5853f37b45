// The UI's import layering as ESLint enforces it: each case lints one import
// line as if it stood in the named file.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const eslint = new ESLint({ cwd: ROOT });

async function layeringFindings(file, source, { dynamic = false } = {}) {
  const code = dynamic ? `export const load = () => import("${source}");\n` : `export * from "${source}";\n`;
  const [result] = await eslint.lintText(code, { filePath: path.join(ROOT, file) });
  return result.messages.filter((m) => m.ruleId === "no-restricted-imports" || m.ruleId === "no-restricted-syntax");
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
