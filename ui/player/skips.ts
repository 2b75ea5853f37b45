// Placeholder until the skip module lands: the helpers the timeline and the
// settings page call.
import { formatDuration } from "../core/format";
import type { SkipMoment } from "../core/types";

export function findMoment(time: number, moments: SkipMoment[], lead = 0): SkipMoment | undefined {
  return moments.find((m) => m.from - lead <= time && m.to >= time);
}

export function formatMomentTime(time: number, moments: SkipMoment[]): string {
  const moment = findMoment(time, moments);
  return moment ? `${formatDuration(time)} (${moment.momentType})` : formatDuration(time);
}

export function getSkipTime(): number {
  return 80;
}
