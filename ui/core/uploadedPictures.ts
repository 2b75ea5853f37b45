// Pictures the signed-in user uploaded during this run. The media host serves
// the new picture only some time after the upload, and the web view keeps the
// old one under the same address, so until the next start the uploaded bytes
// are shown wherever that user's avatar or banner appears.
import { useSyncExternalStore } from "react";

export type PictureKind = "avatar" | "banner";

const pictures = new Map<string, string>();
const listeners = new Set<() => void>();

const keyOf = (username: string, kind: PictureKind) => `${kind}\n${username}`;

export function rememberUploadedPicture(username: string, kind: PictureKind, dataUrl: string): void {
  pictures.set(keyOf(username, kind), dataUrl);
  for (const listener of listeners) listener();
}

export function uploadedPicture(username: unknown, kind: PictureKind): string | undefined {
  return typeof username === "string" ? pictures.get(keyOf(username, kind)) : undefined;
}

/** Forgets every picture, so that each test starts from none. */
export function forgetUploadedPictures(): void {
  pictures.clear();
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The picture uploaded for this user in this run, re-rendering when one is added. */
export function useUploadedPicture(username: unknown, kind: PictureKind): string | undefined {
  return useSyncExternalStore(subscribe, () => uploadedPicture(username, kind));
}
