// A user name can come from a deep link or an answer that anyone can shape, so
// it goes into a request or picture path only as one percent-encoded segment:
// "/", "?" or "#" in it must never reach another path.
import { isBlank } from "./blank";

/**
 * Whether a value can stand as one path segment. "." and ".." cannot: URL
 * resolution removes them (even percent-encoded) and the address would reach
 * the path above. A text that draws nothing (the empty one included) names nothing.
 */
export function isPathSegment(value: unknown): value is string {
  return typeof value === "string" && !isBlank(value) && value !== "." && value !== "..";
}

/** A text as one path segment; throws for the texts `isPathSegment` refuses (the empty text aside). */
export function pathSegment(text: string): string {
  if (text === "." || text === "..") throw new Error(`"${text}" cannot be a path segment`);
  return encodeURIComponent(text);
}

/** A media-host address with the name as one segment, or null when the name cannot be one. */
export function mediaAddress(base: string, prefix: string, name: unknown, suffix = ""): string | null {
  return isPathSegment(name) ? `${base}${prefix}${encodeURIComponent(name)}${suffix}` : null;
}
