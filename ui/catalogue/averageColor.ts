import type { FastAverageColor } from "fast-average-color";

// Only the anime page needs the colour library, so it is fetched with that
// page rather than parsed at start-up.
let loading: Promise<FastAverageColor> | undefined;

/** The shared colour reader, loaded on first use. */
export function loadAverageColor(): Promise<FastAverageColor> {
  if (!loading) {
    loading = import("fast-average-color").then(({ FastAverageColor }) => new FastAverageColor());
    // A failed load may succeed on the next visit.
    loading.catch(() => {
      loading = undefined;
    });
  }
  return loading;
}
