// Descriptions come with the service's bracket markup: "[[word]]" marks a
// link and keeps the word, "[tag]" and "[/tag]" format and disappear whole,
// and a stray bracket left by a broken tag goes too.
const MARKUP = /\[\[([^\]]*)\]\]|\[[^\]]*\]|[[\]]/g;

/** The description as plain text; an empty or absent text gives "". */
export function stripMarkup(text: string | null | undefined): string {
  if (!text) return "";
  return text.replace(MARKUP, (_match, kept: string | undefined) => kept ?? "");
}
