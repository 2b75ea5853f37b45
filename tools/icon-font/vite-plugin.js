// Vite plugin: before each build, cuts the icon font to the icons the UI
// sources draw and puts it where the stylesheet's `url("icon-fallback.woff2")`
// finds it; the build writes it into the stylesheet as a data URL (see
// vite.config.ts), which the host embeds with the rest of the UI.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildIconFont, SOURCE_FONT } from "./font.js";
import { collectIconNames } from "./names.js";

export const FALLBACK_URL = "icon-fallback.woff2";

const here = path.dirname(fileURLToPath(import.meta.url));

function writeAtomically(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, bytes);
  fs.renameSync(temp, file);
}

/**
 * `uiDir`: the UI sources to read the icon names from. `cacheDir`: where the
 * cut font is kept between builds; it is made again only when the names, the
 * source font or this tool change.
 */
export function iconFallbackFont({ uiDir, cacheDir }) {
  const file = path.join(cacheDir, "material-symbols-rounded-icons.woff2");
  return {
    name: "velmora-icon-fallback",
    config: () => ({ resolve: { alias: [{ find: FALLBACK_URL, replacement: file }] } }),
    async buildStart() {
      const names = collectIconNames(uiDir);
      const stamp = crypto.createHash("sha256");
      stamp.update(names.join("\n"));
      stamp.update(fs.readFileSync(SOURCE_FONT));
      for (const tool of ["font.js", "names.js"]) stamp.update(fs.readFileSync(path.join(here, tool)));
      const key = stamp.digest("hex");
      const keyFile = `${file}.key`;
      if (fs.existsSync(file) && fs.existsSync(keyFile) && fs.readFileSync(keyFile, "utf8") === key) return;
      const { woff2 } = await buildIconFont(names);
      writeAtomically(file, woff2);
      writeAtomically(keyFile, key);
    },
  };
}
