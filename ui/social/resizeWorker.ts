// Runs a resize away from the page's thread: decoding a very large picture
// takes seconds, and the page must keep drawing its spinner meanwhile.
import { drawResized, type ResizeRequest } from "./drawResized";

/** The worker's one answer: the PNG, or the error's text. */
export type ResizeAnswer = { ok: true; png: Blob } | { ok: false; message: string };

// Typed by hand: the page's library types know no worker scope.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ResizeRequest>) => void) | null;
  postMessage(answer: ResizeAnswer): void;
};

scope.onmessage = (event) => {
  drawResized(event.data).then(
    (png) => scope.postMessage({ ok: true, png }),
    (error: unknown) => scope.postMessage({ ok: false, message: error instanceof Error ? error.message : String(error) }),
  );
};
