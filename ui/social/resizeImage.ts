// Kept apart from the upload so that tests can replace it: jsdom decodes no pictures.

/**
 * Draws the picture stretched to exactly width x height (the aspect ratio is
 * not kept) and encodes it as PNG. Rejects with the decoder's error when the
 * file is not a picture.
 */
export async function resizeImage(file: Blob, width: number, height: number): Promise<Blob> {
  const bitmap = await createImageBitmap(file);
  try {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Failed to create blob.");
    context.drawImage(bitmap, 0, 0, width, height);
    return await new Promise<Blob>((resolve, reject) => {
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("Failed to create blob."))), "image/png");
    });
  } finally {
    bitmap.close();
  }
}
