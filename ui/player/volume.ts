import { setLocalItem } from "../core/storage";

export const VOLUME_KEY = "volume";
export const DEFAULT_VOLUME = 75;

export function clampVolume(value: number): number {
  return Math.min(100, Math.max(0, value));
}

/** The stored volume, 75 when nothing usable is stored. */
export function readStoredVolume(): number {
  const raw = localStorage.getItem(VOLUME_KEY);
  // Number("") is 0, yet an empty text holds no volume.
  const value = raw === null || raw.trim() === "" ? Number.NaN : Number(raw);
  return Number.isFinite(value) ? clampVolume(value) : DEFAULT_VOLUME;
}

/** Stores a volume (a fraction stays a fraction) and gives the value kept. */
export function storeVolume(value: number): number {
  const volume = clampVolume(value);
  setLocalItem(VOLUME_KEY, String(volume));
  return volume;
}
