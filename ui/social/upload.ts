// Replacing the signed-in user's avatar or banner.
import { describeRequestError } from "../core/errors";
import { resizeImage } from "./resizeImage";
import { postProfileImage } from "./socialApi";
import type { UploadKind } from "./types";

/** Avatars other than GIFs are sent as a square PNG of this side. */
export const AVATAR_SIDE = 250;

/** The bytes an upload sends: GIFs and banners as chosen, other avatars resized. */
export async function uploadPayload(file: File, kind: UploadKind): Promise<Blob> {
  if (file.type === "image/gif" || kind === "banner") return file;
  return resizeImage(file, AVATAR_SIDE, AVATAR_SIDE);
}

/** What the page tells the user after an upload. */
export interface UploadOutcome {
  ok: boolean;
  text: string;
  /** The picture sent, for showing it before the media host has it. */
  preview?: string;
}

const UPLOADED_TEXT: Record<UploadKind, string> = {
  avatar: "Аватар будет обновлен в скором времени",
  banner: "Баннер будет обновлен в скором времени",
};

export const UPLOAD_FAILED_TEXT = "Произошла ошибка";

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("the picture could not be read"));
    reader.readAsDataURL(blob);
  });
}

/**
 * Uploads the first file chosen in a file input's change event as the avatar
 * or banner. Resolves with null when no file was chosen; never rejects: a
 * failure goes to the console and comes back as the failure text.
 */
export async function uploadProfileImage(
  event: { target: HTMLInputElement },
  kind: UploadKind,
): Promise<UploadOutcome | null> {
  const file = event.target.files?.[0];
  if (!file) return null;
  try {
    const payload = await uploadPayload(file, kind);
    const form = new FormData();
    form.append("upload", payload);
    await postProfileImage(kind, form);
    const preview = await readAsDataUrl(payload).catch(() => undefined);
    return { ok: true, text: UPLOADED_TEXT[kind], preview };
  } catch (error) {
    console.error("Ошибка загрузки изображения:", describeRequestError(error));
    return { ok: false, text: UPLOAD_FAILED_TEXT };
  }
}
