// Texts from outside that draw nothing. A name or title made only of spaces or
// invisible characters would be an empty row, a profile "@   " or a status line
// with a hole in it; it counts as missing.

/**
 * What draws nothing: every white-space character (spaces of any width, tabs,
 * line breaks, U+00A0, U+3000 and the rest of JavaScript's `\s`) and every
 * default-ignorable code point: the zero-width space and joiners U+200B–U+200D,
 * the direction marks U+200E, U+200F and U+202A–U+202E, the word joiner and
 * the invisible operators U+2060–U+206F, U+FEFF, the soft hyphen U+00AD, the
 * combining grapheme joiner U+034F, the Hangul fillers U+115F, U+1160, U+3164
 * and U+FFA0, the variation selectors and the tag characters.
 */
const NOTHING_DRAWN = /^[\s\p{Default_Ignorable_Code_Point}]*$/u;

/** Whether a text is empty once its white space and invisible characters are taken out. */
export function isBlank(text: string): boolean {
  return NOTHING_DRAWN.test(text);
}

/** A text that shows something, or undefined for anything else (a blank text included). */
export function filledText(value: unknown): string | undefined {
  return typeof value === "string" && !isBlank(value) ? value : undefined;
}
