// The friends, users, presence and upload calls of the service's API. User
// names go into request paths through `pathSegment` only: the bearer token
// must never reach another API path.
import { apiClient } from "../core/api";
import { filledText } from "../core/blank";
import { pathSegment } from "../core/pathSegment";
import {
  listOf,
  number,
  numberOrText,
  readAnimes,
  readList,
  readNamedUser,
  readUser,
  recordOf,
  recordWith,
  text,
} from "../core/readers";
import type { Anime, UserInfo } from "../core/types";
import type {
  FriendLink,
  FriendList,
  FriendRequest,
  FriendshipStatus,
  PresenceEntry,
  UploadKind,
  UserSearchResult,
} from "./types";

/** Friends and received requests come five to a page. */
export const FRIENDS_PAGE_SIZE = 5;

/** The library shows at most this many titles. */
export const RECENTLY_WATCHED_LIMIT = 15;

export { pathSegment };

/** The `users` value of a presence request: each name encoded on its own, joined by ",". */
export function presenceQuery(usernames: readonly string[]): string {
  // A user whose name did not read as text has none to ask for.
  return usernames
    .filter((name) => typeof name === "string")
    .map((name) => encodeURIComponent(name))
    .join(",");
}

async function get(path: string): Promise<unknown> {
  return (await apiClient.get<unknown>(path)).data;
}

// Each answer is read here, where it enters: entries that are no records are
// skipped, fields of the wrong type read as absent. A link or request without
// its user names nobody and is skipped too, and so is a friend or search
// result without a name: there would be a row with nothing to read or open.
// A request's sender without one stays, without its accept button.
const readFriendLink = recordWith<FriendLink>({ target: readNamedUser }, ["target"]);
const readFriendList = recordOf<FriendList>({ content: listOf(readFriendLink, "users"), count: number });
const readFriendRequest = recordWith<FriendRequest>({ id: text, sender: readUser }, ["sender"]);
const readSearchResult = recordOf<UserSearchResult>({ content: listOf(readNamedUser, "users") });
// A title or translation that draws nothing is missing: the line leaves it out.
const readPresenceEntry = recordOf<PresenceEntry>({
  username: filledText,
  updated_at: numberOrText,
  anime_title: filledText,
  episode: number,
  translation: filledText,
  time: numberOrText,
});

/** A page of friends; an answer that is no record is an empty page. */
export const fetchFriends = async (page: number): Promise<FriendList> =>
  readFriendList(await get(`users/friends/my?size=${FRIENDS_PAGE_SIZE}&page=${page}`)) ?? { content: [], count: 0 };

export const fetchReceivedRequests = async (): Promise<FriendRequest[]> =>
  readList(await get(`users/friends/requests/received?size=${FRIENDS_PAGE_SIZE}&page=0`), readFriendRequest, "users");

// The service spells this path "presense".
export const fetchPresence = async (usernames: readonly string[]): Promise<PresenceEntry[]> =>
  readList(await get(`events/presense?users=${presenceQuery(usernames)}`), readPresenceEntry, "presence");

export const searchUsers = async (query: string): Promise<UserSearchResult> =>
  readSearchResult(await get(`app2/users/search/${pathSegment(query)}`)) ?? {};

/** Rejects when the answer is no user record. */
export async function fetchUser(username: string): Promise<UserInfo> {
  const user = readUser(await get(`users/info/${pathSegment(username)}`));
  if (!user) throw new TypeError("users/info answered no user");
  return user;
}

/** The status text; an answer that is no text reads as "" (a button that does nothing). */
export const fetchFriendshipStatus = async (username: string): Promise<FriendshipStatus> =>
  text(await get(`users/friends/status/${pathSegment(username)}`)) ?? "";

/** Sends a friend request, or accepts the one this user sent. */
export async function requestFriendship(username: string): Promise<void> {
  await apiClient.put(`users/friends/requests/${pathSegment(username)}`);
}

export async function removeFriend(username: string): Promise<void> {
  await apiClient.delete(`users/friends/${pathSegment(username)}`);
}

/**
 * Posts a form; the web view sets the multipart boundary itself. The API
 * client gives a form the upload's time limit, so an answer that never comes
 * fails it.
 */
export async function postProfileImage(kind: UploadKind, form: FormData): Promise<void> {
  await apiClient.post(`media/a/upload/${kind}`, form);
}

/** The titles the user watched lately, newest first, at most 15. */
export async function fetchRecentlyWatched(): Promise<Anime[]> {
  const answer = await get("episodes/saves/recently");
  if (!Array.isArray(answer)) throw new TypeError("episodes/saves/recently answered no list");
  // Only numbers are ids: anything else would put its own text into the query.
  const ids = readList(answer, number, "titles");
  const titles = await get(`anime/ids?ids=${ids.slice(0, RECENTLY_WATCHED_LIMIT).join(",")}`);
  if (!Array.isArray(titles)) throw new TypeError("anime/ids answered no list");
  return readAnimes(titles);
}
