import { describe, expect, it } from "vitest";
import { installFakeHttp } from "../test/fakeHttp";
import {
  fetchFriendshipStatus,
  fetchPresence,
  fetchUser,
  removeFriend,
  requestFriendship,
  searchUsers,
} from "./socialApi";

const API = "https://127.0.0.1:47801/";

// Each call with the path it puts the name into.
const CALLS: [string, string, string, (name: string) => Promise<unknown>][] = [
  ["user information", "GET", "users/info/", fetchUser],
  ["friendship status", "GET", "users/friends/status/", fetchFriendshipStatus],
  ["friend request", "PUT", "users/friends/requests/", requestFriendship],
  ["friend removal", "DELETE", "users/friends/", removeFriend],
  ["user search", "GET", "app2/users/search/", searchUsers],
];

const NAMES: [string, string][] = [
  ["a/../b", "a%2F..%2Fb"],
  ["x?y", "x%3Fy"],
  ["#", "%23"],
  ["ночь 100%", "%D0%BD%D0%BE%D1%87%D1%8C%20100%25"],
];

describe("user names in request paths", () => {
  it.each(CALLS.flatMap(([what, method, prefix, call]) => NAMES.map(([name, segment]) => [what, name, method, prefix + segment, call] as const)))(
    "%s for %j stays one path segment",
    async (_what, name, method, path, call) => {
      const http = installFakeHttp();
      http.on(method, API + path, { status: 200, body: {} });
      await call(name);
      expect(http.calls.map((c) => `${c.method} ${c.url}`)).toEqual([`${method} ${API}${path}`]);
    },
  );

  it.each(CALLS.flatMap(([what, , , call]) => [".", ".."].map((name) => [what, name, call] as const)))(
    "%s for %j is refused before anything is sent",
    async (_what, name, call) => {
      const http = installFakeHttp();
      await expect(call(name)).rejects.toThrow("cannot be a path segment");
      expect(http.calls).toEqual([]);
    },
  );

  it("encodes each name of a presence request on its own and joins them with commas", async () => {
    const http = installFakeHttp();
    const url = `${API}events/presense?users=sakura,a%2Cb,x%26users%3Dme,%23`;
    http.on("GET", url, { status: 200, body: [] });
    await fetchPresence(["sakura", "a,b", "x&users=me", "#"]);
    expect(http.calls.map((c) => c.url)).toEqual([url]);
  });
});
