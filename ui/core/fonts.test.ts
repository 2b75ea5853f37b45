import { afterEach, expect, test, vi } from "vitest";
import { FALLBACK_ICON_FONT_FAMILY, ICONS_READY_CLASS, ICON_FONT_FAMILY, revealIconsWhenLoaded } from "./fonts";

// The font loading interface as the web view has it: the faces of the sheets
// that arrived, events after some rounds of loading, load() on demand for the
// set and for each face.
class FakeFace {
  constructor(
    public family: string,
    public status: string,
    private readonly outcome = "loaded",
  ) {}
  load = vi.fn(async () => {
    this.status = this.outcome;
    if (this.outcome !== "loaded") throw new Error("font failed");
    return this;
  });
}

class FakeFonts extends EventTarget {
  faces: FakeFace[] = [];
  load = vi.fn(async (font: string) => {
    const asked = this.faces.filter((face) => font.includes(`"${face.family.replace(/"/g, "")}"`));
    await Promise.allSettled(asked.map((face) => face.load()));
    return asked;
  });
  [Symbol.iterator]() {
    return this.faces[Symbol.iterator]();
  }
}

const QUICK = { everyMs: 5, forMs: 2000 };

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
  revealIconsWhenLoaded(doc, QUICK);
  expect(ready(doc)).toBe(false);

  // A text face finishing first changes nothing.
  fonts.faces.push(new FakeFace("Open Sans", "loaded"));
  fonts.dispatchEvent(new Event("loadingdone"));
  expect(ready(doc)).toBe(false);

  // The icon sheet arrives: its face exists but has not loaded; it is asked for.
  fonts.faces.push(new FakeFace(`"${ICON_FONT_FAMILY}"`, "unloaded"));
  doc.getElementById("icon-font")?.dispatchEvent(new Event("load"));
  await vi.waitFor(() => expect(ready(doc)).toBe(true));
  expect(fonts.load).toHaveBeenCalledWith(`18px "${ICON_FONT_FAMILY}"`);
});

test("a sheet that arrived before the script, or a round of loading, reveals the icons", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  const early = new FakeFonts();
  early.faces.push(new FakeFace(ICON_FONT_FAMILY, "unloaded"));
  const earlyDoc = pageWith(early, true);
  revealIconsWhenLoaded(earlyDoc, QUICK);
  await vi.waitFor(() => expect(ready(earlyDoc)).toBe(true));

  const later = new FakeFonts();
  const laterDoc = pageWith(later);
  revealIconsWhenLoaded(laterDoc, QUICK);
  later.faces.push(new FakeFace(ICON_FONT_FAMILY, "loaded"));
  later.dispatchEvent(new Event("loadingdone"));
  expect(ready(laterDoc)).toBe(true);
});

test("with the service out of reach the fallback face alone reveals the icons", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  // The service's sheet never arrives: only the client's own face exists.
  const fonts = new FakeFonts();
  const fallback = new FakeFace(FALLBACK_ICON_FONT_FAMILY, "unloaded");
  fonts.faces.push(fallback);
  const doc = pageWith(fonts);
  revealIconsWhenLoaded(doc, QUICK);
  await vi.waitFor(() => expect(ready(doc)).toBe(true));
  expect(fallback.load).toHaveBeenCalledTimes(1);

  // The sheet arrives but its font file is refused: the fallback still draws.
  const refused = new FakeFonts();
  refused.faces.push(new FakeFace(ICON_FONT_FAMILY, "unloaded", "error"), new FakeFace(FALLBACK_ICON_FONT_FAMILY, "unloaded"));
  const refusedDoc = pageWith(refused, true);
  revealIconsWhenLoaded(refusedDoc, QUICK);
  await vi.waitFor(() => expect(refused.faces[0].status).toBe("error"));
  expect(ready(refusedDoc)).toBe(true);
});

test("a fallback face made known after the script, with no font event, still reveals the icons", async () => {
  const fonts = new FakeFonts();
  const doc = pageWith(fonts);
  revealIconsWhenLoaded(doc, QUICK);
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(ready(doc)).toBe(false);
  // The stylesheet is applied: its face appears and settles, and the set says nothing.
  fonts.faces.push(new FakeFace(FALLBACK_ICON_FONT_FAMILY, "unloaded"));
  await vi.waitFor(() => expect(ready(doc)).toBe(true));
});

test("a fallback face that fails to load reveals nothing by itself", async () => {
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0));
  const fonts = new FakeFonts();
  fonts.faces.push(new FakeFace(FALLBACK_ICON_FONT_FAMILY, "unloaded", "error"));
  const doc = pageWith(fonts);
  revealIconsWhenLoaded(doc, QUICK);
  await vi.waitFor(() => expect(fonts.faces[0].status).toBe("error"));
  fonts.dispatchEvent(new Event("loadingdone"));
  expect(ready(doc)).toBe(false);
});

test("without a font loading interface the icons show at once", () => {
  const doc = pageWith(undefined);
  revealIconsWhenLoaded(doc, QUICK);
  expect(ready(doc)).toBe(true);
});
