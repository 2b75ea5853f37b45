// Finds every icon name the web UI draws. An icon is the text of an element
// with the class "material-symbols-rounded": either written there, chosen
// there between written names, or handed in through an `icon` property.
// An icon element whose names cannot be read from the source fails the
// build, so a new icon never goes missing from the fallback font unnoticed.
import fs from "node:fs";
import path from "node:path";

const ICON_ELEMENT = /<(\w+)\s+className="material-symbols-rounded(?:\s[^"]*)?"[^>]*>([\s\S]*?)<\/\1>/g;
const STRING = /"([^"\\]*)"|'([^'\\]*)'/g;
// `icon="…"` in JSX, `icon: "…"` in a table of rows.
const ICON_PROPERTY = /\bicon\s*(?:=|:)\s*(?:\{\s*)?["']([^"']+)["']/g;
// Expressions that only pass on an icon given elsewhere as an `icon` property.
const PASSED_ON = /^\{\s*(?:icon|[\w.]+\.icon)\s*\}$/;
export const ICON_NAME = /^[a-z0-9_]+$/;

function sourceFiles(dir) {
  const files = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "node_modules" && entry.name !== "test") files.push(...sourceFiles(full));
    } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) {
      files.push(full);
    }
  }
  return files.sort();
}

function checkedName(name, where) {
  if (!ICON_NAME.test(name)) throw new Error(`${where}: "${name}" is not an icon name`);
  return name;
}

/** The icon names one source text draws; `where` names it in errors. */
export function iconNamesIn(source, where) {
  const names = new Set();
  for (const [, , content] of source.matchAll(ICON_ELEMENT)) {
    const inner = content.trim();
    if (!inner.includes("{")) {
      names.add(checkedName(inner, where));
      continue;
    }
    if (PASSED_ON.test(inner)) continue;
    const written = [...inner.matchAll(STRING)].map((m) => m[1] ?? m[2]);
    if (written.length === 0) throw new Error(`${where}: cannot tell which icons ${inner} draws`);
    for (const name of written) names.add(checkedName(name, where));
  }
  for (const [, name] of source.matchAll(ICON_PROPERTY)) names.add(checkedName(name, where));
  return names;
}

/** Every icon name drawn by the UI sources under `uiDir`, sorted. */
export function collectIconNames(uiDir) {
  const names = new Set();
  for (const file of sourceFiles(uiDir)) {
    for (const name of iconNamesIn(fs.readFileSync(file, "utf8"), path.relative(uiDir, file))) names.add(name);
  }
  return [...names].sort();
}
