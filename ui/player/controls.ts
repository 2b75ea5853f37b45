// The operations behind the player's controls that need no page state:
// seek targets, the handled keys, full screen through the window service and
// picture-in-picture.
import { invoke } from "../core/bridge";
import { setFullscreen, type AppDispatch } from "../core/store";
import { roundHalfUp } from "./progress";

/** A duration the video has reported (not the "unknown" 0 or NaN). */
export function isKnownDuration(duration: number): boolean {
  return Number.isFinite(duration) && duration > 0;
}

/**
 * Where a seek lands: the nearest whole second, kept within 0 and a known
 * duration; null when the target is absent or not a number.
 */
export function seekTarget(target: number | undefined, duration: number): number | null {
  if (typeof target !== "number" || Number.isNaN(target)) return null;
  let position = roundHalfUp(target);
  if (isKnownDuration(duration) && position > duration) position = duration;
  if (position < 0) position = 0;
  return position;
}

/** Key values (lower case) the player acts on when released. */
export const HANDLED_KEYS: ReadonlySet<string> = new Set([
  "f",
  "а",
  " ",
  "arrowleft",
  "arrowright",
  "arrowup",
  "arrowdown",
  "escape",
  "m",
]);

export const SEEK_STEP_S = 10;
export const VOLUME_STEP = 5;

/** Full screen on or off through the window service; the store flag follows its confirmation. */
export async function toggleFullScreen(dispatch: AppDispatch, fullscreen: boolean): Promise<void> {
  if (fullscreen) {
    try {
      await invoke<null>("plugin:window|set_fullscreen", { value: false });
      dispatch(setFullscreen(false));
    } catch (error) {
      console.error(error);
    }
    return;
  }
  try {
    // Always asked first: a maximized window would otherwise come back
    // maximized over the full-screen size.
    await invoke<null>("plugin:window|unmaximize", {});
  } catch (error) {
    console.error(error);
    return;
  }
  try {
    await invoke<null>("plugin:window|set_fullscreen", { value: true });
    dispatch(setFullscreen(true));
  } catch (error) {
    console.error(error);
  }
}

/** Leaves picture-in-picture, or asks for it on the video when the document allows it. */
export function togglePictureInPicture(video: HTMLVideoElement | null): void {
  try {
    if (document.pictureInPictureElement) {
      document.exitPictureInPicture().catch(() => {});
    } else if (document.pictureInPictureEnabled && video) {
      video.requestPictureInPicture().catch(() => {});
    }
  } catch {
    // A web view without picture-in-picture has no further effect.
  }
}
