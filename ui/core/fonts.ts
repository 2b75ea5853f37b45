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

export interface RevealTiming {
  /** How often the font set is looked at while no icon face has loaded. */
  everyMs: number;
  /** When to stop looking; font events can still reveal the icons later. */
  forMs: number;
}

/**
 * Marks the document once an icon font has loaded. The fallback face is
 * asked for as soon as the page's stylesheet has made it known. The
 * service's faces only exist once the icon sheet (the page's link with the
 * id "icon-font") has arrived, so that font is asked for after the sheet's
 * load. The web view does not send the font set's events for every face of a
 * style sheet that settles, so besides them the set is looked at on a timer
 * until an icon face has loaded.
 */
export function revealIconsWhenLoaded(
  doc: Document = document,
  timing: RevealTiming = { everyMs: 100, forMs: 60000 },
): void {
  const root = doc.documentElement;
  const fonts = (doc as Partial<Pick<Document, "fonts">>).fonts;
  if (!fonts) {
    // No font loading interface to ask: nothing better than showing them.
    root.classList.add(ICONS_READY_CLASS);
    return;
  }
  let done = false;
  const events = ["loading", "loadingdone", "loadingerror"] as const;
  const check = (): boolean => {
    if (done) return true;
    for (const face of fonts) {
      const family = unquoted(face.family);
      if (!ICON_FAMILIES.has(family)) continue;
      if (face.status === "loaded") {
        done = true;
        root.classList.add(ICONS_READY_CLASS);
        for (const type of events) fonts.removeEventListener(type, check);
        return true;
      }
      if (family === FALLBACK_ICON_FONT_FAMILY && face.status === "unloaded") face.load().then(check, () => {});
    }
    return false;
  };
  for (const type of events) fonts.addEventListener(type, check);
  // One frame after the sheet applied, so that its faces are known.
  const ask = () =>
    requestAnimationFrame(() => {
      fonts.load(`18px "${ICON_FONT_FAMILY}"`).then(check, () => {});
    });
  const sheet = doc.getElementById("icon-font");
  if (sheet instanceof HTMLLinkElement) {
    if (sheet.sheet && sheet.media === "all") ask();
    else sheet.addEventListener("load", ask, { once: true });
  }
  const started = Date.now();
  const look = () => {
    if (!check() && Date.now() - started < timing.forMs) setTimeout(look, timing.everyMs);
  };
  look();
}
