// The icon font arrives from the web-font service whenever that answers, or
// never. Icons stay hidden in their boxes until it is there: without it each
// one would show its ligature name ("minimize", "close") in the text font.

export const ICON_FONT_FAMILY = "Material Symbols Rounded";
/** Set on the document element once the icon font can draw. */
export const ICONS_READY_CLASS = "icons-ready";

function unquoted(family: string): string {
  return family.replace(/^["']|["']$/g, "");
}

function iconFontLoaded(fonts: FontFaceSet): boolean {
  for (const face of fonts) {
    if (unquoted(face.family) === ICON_FONT_FAMILY && face.status === "loaded") return true;
  }
  return false;
}

/**
 * Marks the document once the icon font has loaded. The font's faces only
 * exist once the icon sheet (the page's link with the id "icon-font") has
 * arrived, so the font is asked for after that sheet's load, and again after
 * every finished round of font loading.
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
  const check = () => {
    if (done || !iconFontLoaded(fonts)) return;
    done = true;
    root.classList.add(ICONS_READY_CLASS);
    fonts.removeEventListener("loadingdone", check);
  };
  // One frame after the sheet applied, so that its faces are known.
  const ask = () =>
    requestAnimationFrame(() => {
      fonts.load(`18px "${ICON_FONT_FAMILY}"`).then(check, () => {});
    });
  fonts.addEventListener("loadingdone", check);
  const sheet = doc.getElementById("icon-font");
  if (sheet instanceof HTMLLinkElement) {
    if (sheet.sheet && sheet.media === "all") ask();
    else sheet.addEventListener("load", ask, { once: true });
  }
  check();
}
