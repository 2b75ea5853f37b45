import { afterEach, expect, test, vi } from "vitest";
import { FALLBACK_ICON_FONT_FAMILY, ICONS_READY_CLASS, ICON_FONT_FAMILY, revealIconsWhenLoaded } from "./fonts";

// The font loading interface as the web view has it: the faces of the sheets
// that arrived, an event after each round of loading, and load() on demand.
class FakeFonts extends EventTarget {
  faces: { family: string; status: string }[] = [];
  /** What load() makes of a face of the family it names: "loaded" or "error". */
  outcome = new Map<string, string>();
  load = vi.fn(async (font: string) => {
    const asked = this.faces.filter((face) => font.includes(`"${face.family.replace(/"/g, "")}"`));
    for (const face of asked) face.status = this.outcome.get(face.family.replace(/"/g, "")) ?? "loaded";
    return asked;
  });
  [Symbol.iterator]() {
    return this.faces[Symbol.iterator]();
  }
}

function pageWith(fonts: FakeFonts | undefined, sheetLoaded = false): Document {
  const doc = document.implementation.createHTMLDocument("page");
  const link = doc.createElement("link");
  link.id = "icon-font";
  link.media = sheetLoaded ? "all" : "print";
  if (sheetLoaded) Object.defineProperty(link, "sheet", { value: {} });
  doc.head.append(link);
  if (fonts) Object.defineProperty(doc, "fonts", { value: fonts });
  return doc;
}

const ready = (doc: Document) => doc.documentElement.classList.contains(ICONS_READY_CLASS);

afterEach(() => {
  vi.unstubAllGlobals();
});

test("icons stay hidden until the icon sheet has arrived and its font loaded, while no fallback face is there", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  const fonts = new FakeFonts();
  const doc = pageWith(fonts);
  revealIconsWhenLoaded(doc);
  expect(ready(doc)).toBe(false);

  // A text face finishing first changes nothing.
  fonts.faces.push({ family: "Open Sans", status: "loaded" });
  fonts.dispatchEvent(new Event("loadingdone"));
  expect(ready(doc)).toBe(false);

  // The icon sheet arrives: its face exists but has not loaded; it is asked for.
  fonts.faces.push({ family: `"${ICON_FONT_FAMILY}"`, status: "unloaded" });
  doc.getElementById("icon-font")?.dispatchEvent(new Event("load"));
  await vi.waitFor(() => expect(ready(doc)).toBe(true));
  expect(fonts.load).toHaveBeenCalledWith(`18px "${ICON_FONT_FAMILY}"`);
});

test("a sheet that arrived before the script, or a round of loading, reveals the icons", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  const early = new FakeFonts();
  early.faces.push({ family: ICON_FONT_FAMILY, status: "unloaded" });
  const earlyDoc = pageWith(early, true);
  revealIconsWhenLoaded(earlyDoc);
  await vi.waitFor(() => expect(ready(earlyDoc)).toBe(true));

  const later = new FakeFonts();
  const laterDoc = pageWith(later);
  revealIconsWhenLoaded(laterDoc);
  later.faces.push({ family: ICON_FONT_FAMILY, status: "loaded" });
  later.dispatchEvent(new Event("loadingdone"));
  expect(ready(laterDoc)).toBe(true);
});

test("with the service out of reach the fallback face alone reveals the icons", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  // The service's sheet never arrives: only the client's own face exists.
  const fonts = new FakeFonts();
  fonts.faces.push({ family: FALLBACK_ICON_FONT_FAMILY, status: "unloaded" });
  const doc = pageWith(fonts);
  revealIconsWhenLoaded(doc);
  await vi.waitFor(() => expect(ready(doc)).toBe(true));
  expect(fonts.load).toHaveBeenCalledWith(`18px "${FALLBACK_ICON_FONT_FAMILY}"`);

  // The sheet arrives but its font file is refused: the fallback still draws.
  const refused = new FakeFonts();
  refused.outcome.set(ICON_FONT_FAMILY, "error");
  refused.faces.push({ family: ICON_FONT_FAMILY, status: "unloaded" }, { family: FALLBACK_ICON_FONT_FAMILY, status: "unloaded" });
  const refusedDoc = pageWith(refused, true);
  revealIconsWhenLoaded(refusedDoc);
  await vi.waitFor(() => expect(refused.faces[0].status).toBe("error"));
  expect(ready(refusedDoc)).toBe(true);
});

test("a fallback face that fails to load reveals nothing by itself", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  const fonts = new FakeFonts();
  fonts.outcome.set(FALLBACK_ICON_FONT_FAMILY, "error");
  fonts.faces.push({ family: FALLBACK_ICON_FONT_FAMILY, status: "unloaded" });
  const doc = pageWith(fonts);
  revealIconsWhenLoaded(doc);
  await vi.waitFor(() => expect(fonts.faces[0].status).toBe("error"));
  fonts.dispatchEvent(new Event("loadingdone"));
  expect(ready(doc)).toBe(false);
});

test("without a font loading interface the icons show at once", () => {
  const doc = pageWith(undefined);
  revealIconsWhenLoaded(doc);
  expect(ready(doc)).toBe(true);
});
