const twoDigits = (value: number): string => String(value).padStart(2, "0");

/**
 * Seconds as "mm:ss", or "hh:mm:ss" from one hour on (hours may take more
 * than two digits); "~" for a negative or missing value.
 */
export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "~";
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  // Some callers pass positions with a fraction; the display shows whole seconds.
  const rest = Math.floor(seconds % 60);
  const clock = `${twoDigits(minutes)}:${twoDigits(rest)}`;
  return hours > 0 ? `${twoDigits(hours)}:${clock}` : clock;
}
