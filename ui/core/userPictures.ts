// Where the media host keeps a user's pictures. The name comes from answers
// and deep links, so it enters the address only as one path segment.
import { mediaAddress } from "./pathSegment";
import { MEDIA_BASE } from "./settings";

/** The avatar picture of a user on the media host; null for a name that cannot be a path segment. */
export function avatarUrl(username: unknown): string | null {
  return mediaAddress(MEDIA_BASE, "media/user/", username, "/60");
}

/** A user's banner on the media host; null for a name that cannot be a path segment. */
export function bannerUrl(username: unknown): string | null {
  return mediaAddress(MEDIA_BASE, "media/userbanner/", username);
}
