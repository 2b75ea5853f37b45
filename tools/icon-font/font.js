// Cuts the icon font down to the icons the UI draws, for a face the page can
// fall back on when the web-font service is out of reach. Everything comes
// from npm packages already on disk: the font from "material-symbols", the
// subsetter and shaper from "harfbuzzjs", the WOFF2 codec from "wawoff2".
//
// An icon is drawn by a ligature: the letters of its name become one glyph.
// So the face keeps the letters the names use, each name's ligature glyph and
// the ligature table, and nothing the table could make of other names: the
// usual closure over the ligature table would pull in every icon, since all
// of them are spelt with the same letters.
import fs from "node:fs";
import { createRequire } from "node:module";
import * as hb from "harfbuzzjs";
import wawoff2 from "wawoff2";

const require = createRequire(import.meta.url);

export const SOURCE_FONT = require.resolve("material-symbols/material-symbols-rounded.woff2");
export const SOURCE_LICENSE = require.resolve("material-symbols/LICENSE");

const HB_MEMORY_MODE_WRITABLE = 2;
const HB_SUBSET_SETS_LAYOUT_FEATURE_TAG = 6;
const HB_SUBSET_FLAGS_NO_LAYOUT_CLOSURE = 0x200;

let subsetter;
async function subsetWasm() {
  subsetter ??= WebAssembly.instantiate(fs.readFileSync(require.resolve("harfbuzzjs/dist/harfbuzz-subset.wasm"))).then(
    ({ instance }) => {
      instance.exports._initialize();
      return instance.exports;
    },
  );
  return subsetter;
}

/**
 * A shaper for one font (TrueType bytes): the glyphs it makes of a text, each
 * with its advance and its outline as an SVG path.
 */
export function shaperFor(sfnt) {
  const font = new hb.Font(new hb.Face(new hb.Blob(sfnt)));
  return (text) => {
    const buffer = new hb.Buffer();
    buffer.addText(text);
    buffer.guessSegmentProperties();
    hb.shape(font, buffer);
    return buffer
      .getGlyphInfosAndPositions()
      .map((g) => ({ glyph: g.codepoint, advance: g.xAdvance, path: font.glyphToPath(g.codepoint) }));
  };
}

/** The single ligature glyph of each name; an unknown name is an error. */
function ligatureGlyphs(sfnt, names) {
  const shape = shaperFor(sfnt);
  return names.map((name) => {
    const glyphs = shape(name);
    if (glyphs.length !== 1 || glyphs[0].glyph === 0) {
      throw new Error(`"${name}" is not an icon of Material Symbols Rounded`);
    }
    return glyphs[0].glyph;
  });
}

function subset(exports, sfnt, codepoints, glyphs) {
  const heap = () => new Uint8Array(exports.memory.buffer);
  const input = exports.hb_subset_input_create_or_fail();
  if (!input) throw new Error("harfbuzz could not start a subset");
  const data = exports.malloc(sfnt.byteLength);
  heap().set(sfnt, data);
  const blob = exports.hb_blob_create(data, sfnt.byteLength, HB_MEMORY_MODE_WRITABLE, 0, 0);
  const face = exports.hb_face_create(blob, 0);
  exports.hb_blob_destroy(blob);
  let result = 0;
  try {
    // Every layout feature is kept; the ligatures are what draws the icons.
    const features = exports.hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    exports.hb_set_clear(features);
    exports.hb_set_invert(features);
    exports.hb_subset_input_set_flags(input, exports.hb_subset_input_get_flags(input) | HB_SUBSET_FLAGS_NO_LAYOUT_CLOSURE);
    const unicodes = exports.hb_subset_input_unicode_set(input);
    for (const codepoint of codepoints) exports.hb_set_add(unicodes, codepoint);
    const glyphSet = exports.hb_subset_input_glyph_set(input);
    for (const glyph of glyphs) exports.hb_set_add(glyphSet, glyph);
    // The page draws the icons at the font's defaults (weight 400, unfilled,
    // grade 0, optical size 24), as the service's plain face does: one static
    // instance instead of the whole design space.
    if (!exports.hb_subset_input_pin_all_axes_to_default(input, face)) throw new Error("harfbuzz could not pin the axes");
    result = exports.hb_subset_or_fail(face, input);
    if (!result) throw new Error("harfbuzz could not cut the icon font");
    const out = exports.hb_face_reference_blob(result);
    const at = exports.hb_blob_get_data(out, 0);
    const length = exports.hb_blob_get_length(out);
    const bytes = heap().slice(at, at + length);
    exports.hb_blob_destroy(out);
    if (length === 0) throw new Error("harfbuzz made an empty icon font");
    return bytes;
  } finally {
    if (result) exports.hb_face_destroy(result);
    exports.hb_subset_input_destroy(input);
    exports.hb_face_destroy(face);
    exports.free(data);
  }
}

/**
 * The icon font cut to `names`: `sfnt` (plain TrueType, for checks) and
 * `woff2` (what the page loads). Fails on a name the font has no icon for.
 */
export async function buildIconFont(names, source = fs.readFileSync(SOURCE_FONT)) {
  const full = await wawoff2.decompress(source);
  const glyphs = ligatureGlyphs(full, names);
  const codepoints = new Set([...names.join("")].map((c) => c.codePointAt(0)));
  const sfnt = subset(await subsetWasm(), full, codepoints, glyphs);
  // Each name must still shape into one glyph of its own in the cut font.
  const shape = shaperFor(sfnt);
  for (const name of names) {
    const shaped = shape(name);
    if (shaped.length !== 1 || shaped[0].glyph === 0) throw new Error(`the cut icon font lost "${name}"`);
  }
  return { sfnt, woff2: Buffer.from(await wawoff2.compress(sfnt)) };
}
