// The drawing of a resize, shared by the worker and the page's own fallback.

/** What a resize is asked. */
export interface ResizeRequest {
  file: Blob;
  width: number;
  height: number;
}

/**
 * Decodes the picture straight to the target size (the aspect ratio is not
 * kept) and encodes it as PNG on an offscreen canvas. Rejects with the
 * decoder's error when the file is not a picture.
 */
export async function drawResized({ file, width, height }: ResizeRequest): Promise<Blob> {
  // Decoding at the target size never holds the whole picture's pixels.
  const bitmap = await createImageBitmap(file, { resizeWidth: width, resizeHeight: height, resizeQuality: "high" });
  try {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Failed to create blob.");
    context.drawImage(bitmap, 0, 0, width, height);
    return await canvas.convertToBlob({ type: "image/png" });
  } finally {
    bitmap.close();
  }
}
