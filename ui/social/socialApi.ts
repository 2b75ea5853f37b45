// The friends, users, presence and upload calls of the service's API. User
// names go into request paths through `pathSegment` only: the bearer token
// must never reach another API path.
import { apiClient, UPLOAD_TIMEOUT_MS } from "../core/api";
import { pathSegment } from "../core/pathSegment";
import type { Anime, UserInfo } from "../core/types";
import type { FriendList, FriendRequest, FriendshipStatus, PresenceEntry, UploadKind, UserSearchResult } from "./types";

/** Friends and received requests come five to a page. */
export const FRIENDS_PAGE_SIZE = 5;

/** The library shows at most this many titles. */
export const RECENTLY_WATCHED_LIMIT = 15;

export { pathSegment };

/** The `users` value of a presence request: each name encoded on its own, joined by ",". */
export function presenceQuery(usernames: readonly string[]): string {
  return usernames.map((name) => encodeURIComponent(name)).join(",");
}

async function get<T>(path: string): Promise<T> {
  return (await apiClient.get<T>(path)).data;
}

export const fetchFriends = (page: number) =>
  get<FriendList>(`users/friends/my?size=${FRIENDS_PAGE_SIZE}&page=${page}`);

export const fetchReceivedRequests = () =>
  get<FriendRequest[]>(`users/friends/requests/received?size=${FRIENDS_PAGE_SIZE}&page=0`);

// The service spells this path "presense".
export const fetchPresence = (usernames: readonly string[]) =>
  get<PresenceEntry[]>(`events/presense?users=${presenceQuery(usernames)}`);

export const searchUsers = async (text: string) => get<UserSearchResult>(`app2/users/search/${pathSegment(text)}`);

export const fetchUser = async (username: string) => get<UserInfo>(`users/info/${pathSegment(username)}`);

export const fetchFriendshipStatus = async (username: string) =>
  get<FriendshipStatus>(`users/friends/status/${pathSegment(username)}`);

/** Sends a friend request, or accepts the one this user sent. */
export async function requestFriendship(username: string): Promise<void> {
  await apiClient.put(`users/friends/requests/${pathSegment(username)}`);
}

export async function removeFriend(username: string): Promise<void> {
  await apiClient.delete(`users/friends/${pathSegment(username)}`);
}

/** Posts a form; the web view sets the multipart boundary itself. An answer that never comes fails it. */
export async function postProfileImage(kind: UploadKind, form: FormData): Promise<void> {
  await apiClient.post(`media/a/upload/${kind}`, form, { timeout: UPLOAD_TIMEOUT_MS });
}

/** The titles the user watched lately, newest first, at most 15. */
export async function fetchRecentlyWatched(): Promise<Anime[]> {
  const ids = await get<unknown>("episodes/saves/recently");
  if (!Array.isArray(ids)) throw new TypeError("episodes/saves/recently answered no list");
  const titles = await get<unknown>(`anime/ids?ids=${ids.slice(0, RECENTLY_WATCHED_LIMIT).join(",")}`);
  if (!Array.isArray(titles)) throw new TypeError("anime/ids answered no list");
  return titles as Anime[];
}
