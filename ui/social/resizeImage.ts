// Kept apart from the upload so that tests can replace it: jsdom decodes no pictures.
import { drawResized } from "./drawResized";
import type { ResizeAnswer } from "./resizeWorker";

/** The worker could not be started or run; the resize itself was never tried. */
class WorkerUnavailable extends Error {}

async function resizeInWorker(file: Blob, width: number, height: number): Promise<Blob> {
  // Built into the page's script and started from a blob address, which the
  // page's own scheme allows.
  const { default: ResizeWorker } = await import("./resizeWorker?worker&inline");
  let worker: Worker;
  try {
    worker = new ResizeWorker();
  } catch (error) {
    throw new WorkerUnavailable(String(error));
  }
  try {
    return await new Promise<Blob>((resolve, reject) => {
      worker.onmessage = (event: MessageEvent<ResizeAnswer>) => {
        if (event.data.ok) resolve(event.data.png);
        else reject(new Error(event.data.message));
      };
      worker.onerror = (event) => reject(new WorkerUnavailable(event.message));
      worker.postMessage({ file, width, height });
    });
  } finally {
    worker.terminate();
  }
}

/**
 * Draws the picture stretched to exactly width x height (the aspect ratio is
 * not kept) and encodes it as PNG, in a worker when the web view can run one.
 * Rejects with the decoder's error when the file is not a picture.
 */
export async function resizeImage(file: Blob, width: number, height: number): Promise<Blob> {
  if (typeof Worker === "function" && typeof OffscreenCanvas === "function") {
    try {
      return await resizeInWorker(file, width, height);
    } catch (error) {
      if (!(error instanceof WorkerUnavailable)) throw error;
      console.warn("Уменьшение изображения без отдельного потока:", error.message);
    }
  }
  return drawResized({ file, width, height });
}
