// The icon font arrives from the web-font service whenever that answers, or
// never; a face cut to the icons the UI draws comes with the client as its
// fallback. Icons stay hidden in their boxes until one of the two can draw:
// without either each one would show its ligature name ("minimize", "close")
// in the text font.

export const ICON_FONT_FAMILY = "Material Symbols Rounded";
/** The fallback face, carried in the client's own files (global.css). */
export const FALLBACK_ICON_FONT_FAMILY = "Material Symbols Rounded Fallback";
/** Set on the document element once an icon font can draw. */
export const ICONS_READY_CLASS = "icons-ready";

const ICON_FAMILIES = new Set([ICON_FONT_FAMILY, FALLBACK_ICON_FONT_FAMILY]);

function unquoted(family: string): string {
  return family.replace(/^["']|["']$/g, "");
}

/**
 * Marks the document once an icon font has loaded. The fallback face is asked
 * for at once. The service's faces only exist once the icon sheet (the page's
 * link with the id "icon-font") has arrived, so that font is asked for after
 * the sheet's load; every finished round of font loading is looked at too.
 */
export function revealIconsWhenLoaded(doc: Document = document): void {
  const root = doc.documentElement;
  const fonts = (doc as Partial<Pick<Document, "fonts">>).fonts;
  if (!fonts) {
    // No font loading interface to ask: nothing better than showing them.
    root.classList.add(ICONS_READY_CLASS);
    return;
  }
  let done = false;
  const watched = new WeakSet<FontFace>();
  const events = ["loading", "loadingdone", "loadingerror"] as const;
  const check = () => {
    if (done) return;
    for (const face of fonts) {
      if (!ICON_FAMILIES.has(unquoted(face.family))) continue;
      if (face.status === "loaded") {
        done = true;
        root.classList.add(ICONS_READY_CLASS);
        for (const type of events) fonts.removeEventListener(type, check);
        return;
      }
      // A face on its way is looked at again when it settles, whatever
      // events the set sends about it.
      if (face.status === "loading" && !watched.has(face)) {
        watched.add(face);
        face.loaded.then(check, () => {});
      }
    }
  };
  const load = (family: string) => fonts.load(`18px "${family}"`);
  // One frame after the sheet applied, so that its faces are known.
  const ask = () => requestAnimationFrame(() => void load(ICON_FONT_FAMILY).then(check, () => {}));
  // The page's own stylesheet may not have given the set its faces yet when
  // this runs: then the fallback face is asked for again a frame later.
  const askFallback = (tries: number) =>
    load(FALLBACK_ICON_FONT_FAMILY).then((faces) => {
      if (faces.length === 0 && tries > 0) requestAnimationFrame(() => void askFallback(tries - 1));
      check();
    }, check);
  for (const type of events) fonts.addEventListener(type, check);
  const sheet = doc.getElementById("icon-font");
  if (sheet instanceof HTMLLinkElement) {
    if (sheet.sheet && sheet.media === "all") ask();
    else sheet.addEventListener("load", ask, { once: true });
  }
  void askFallback(60);
  check();
}
