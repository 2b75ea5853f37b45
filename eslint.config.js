// Lint for everything written in JavaScript or TypeScript: the UI, the tests,
// the benchmarks, the tools and the scripts the host injects into the page.
// `npm run lint` fails on any error; warnings are not used, so a finding is
// either fixed or switched off on its line with the reason.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import path from "node:path";
import { fileURLToPath } from "node:url";
import tseslint from "velmora-lint";
import velmora from "./tools/lint/layering.js";

const FAMILIES = ["catalogue", "player", "social", "settings"];

// The UI is layered: core knows no feature, and a feature knows core and
// itself but no sibling. The app shell above them may import anything.
// Test seams (ui/test) are for tests only. An import is judged by the file
// it reaches (tools/lint/layering.js), however its path is written.
const UI = path.join(path.dirname(fileURLToPath(import.meta.url)), "ui");
const plugins = { velmora };
const TEST_FILES = ["**/*.test.ts", "**/*.test.tsx"];

function forbidden(folder, forTests) {
  return [...FAMILIES.filter((f) => f !== folder), "app", ...(forTests ? [] : ["test"])];
}
function message(folder, forTests) {
  const rule =
    folder === "core"
      ? "ui/core is the bottom layer: it may not import a feature or the app shell."
      : `ui/${folder} may import only from ui/core and from itself.`;
  return forTests ? rule : `${rule} The seams in ui/test are for tests only.`;
}
function layerRule(folder, forTests) {
  const options = { root: UI, forbidden: forbidden(folder, forTests), message: message(folder, forTests) };
  return { "velmora/layering": ["error", options] };
}

const layering = ["core", ...FAMILIES].flatMap((folder) => [
  { files: [`ui/${folder}/**/*.{ts,tsx}`], ignores: TEST_FILES, plugins, rules: layerRule(folder, false) },
  { files: TEST_FILES.map((g) => `ui/${folder}/${g}`), plugins, rules: layerRule(folder, true) },
]);

export default tseslint.config(
  {
    ignores: ["**/node_modules/", "build*/", "dist/", "artifacts/", "tests/e2e/artifacts/"],
  },
  {
    files: ["**/*.js"],
    extends: [js.configs.recommended],
    languageOptions: { ecmaVersion: 2024, sourceType: "module", globals: { ...globals.node } },
  },
  {
    // Functions these files hand to the page run in the browser.
    files: ["tests/e2e/**/*.js", "bench/**/*.js"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // Scripts the host injects into the page.
    files: ["src/**/*.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.browser } },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["ui/vite.config.ts", "ui/test/**", ...TEST_FILES.map((g) => `ui/${g}`)],
    languageOptions: { globals: { ...globals.node } },
  },
  ...layering,
);
