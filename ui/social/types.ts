// Records of the friends, presence and profile calls, with the service's own
// field names.
import type { UserInfo } from "../core/types";

/** One friend of the signed-in user. */
export interface FriendLink {
  target: UserInfo;
}

/** One page of the signed-in user's friends. */
export interface FriendList {
  /** At most 5 links. */
  content: FriendLink[];
  /** The total number of friends. */
  count: number;
}

/** A friend request the signed-in user has received. */
export interface FriendRequest {
  id: string;
  sender: UserInfo;
}

/** The answer of the user search; nothing but `content` is read. */
export interface UserSearchResult {
  content?: UserInfo[];
}

/**
 * What an online user is watching, as the service last heard of it. Any field
 * may be missing: the reader drops one of the wrong type.
 */
export interface PresenceEntry {
  username?: string;
  /** Seconds since 1970 UTC; the service may send it as numeric text. */
  updated_at?: number | string;
  anime_title?: string;
  episode?: number;
  translation?: string;
  /** Seconds into the episode. */
  time?: number | string;
}

/**
 * How the signed-in user stands with another user: "none", "friend",
 * "sended" (a request went out) or "received" (one came in). Other texts may
 * arrive and are shown as a button that does nothing.
 */
export type FriendshipStatus = "none" | "friend" | "sended" | "received" | (string & {});

/** What a profile picture upload replaces. */
export type UploadKind = "avatar" | "banner";
