// Descriptions come with the service's bracket markup: "[[word]]" marks a
// link and keeps the word, "[tag]" and "[/tag]" format and disappear whole,
// and a stray bracket left by a broken tag goes too.
const MARKUP = /\[\[([^\]]*)\]\]|\[[^\]]*\]|[[\]]/g;

/** The description as plain text; an empty or absent text (or no text at all) gives "". */
export function stripMarkup(text: unknown): string {
  if (typeof text !== "string" || !text) return "";
  return text.replace(MARKUP, (_match, kept: string | undefined) => kept ?? "");
}

/** A title's display title, "" when it has none. */
export function displayTitle(anime: { titles?: { russian?: unknown } | null }): string {
  const russian = anime.titles?.russian;
  return typeof russian === "string" ? russian : "";
}

/** The text shown for a description: without markup, or "Нет описания" when there is none. */
export function descriptionText(description: unknown): string {
  return typeof description === "string" && description !== "" ? stripMarkup(description) : "Нет описания";
}
