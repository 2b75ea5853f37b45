import { describe, expect, it } from "vitest";
import { avatarUrl, bannerUrl } from "./userPictures";

const MEDIA = "https://127.0.0.1:47803/";

describe("picture addresses of a user", () => {
  it.each<[string, unknown, string | null, string | null]>([
    ["a plain name", "sakura", `${MEDIA}media/user/sakura/60`, `${MEDIA}media/userbanner/sakura`],
    ["a name with path characters", "a/b?c#", `${MEDIA}media/user/a%2Fb%3Fc%23/60`, `${MEDIA}media/userbanner/a%2Fb%3Fc%23`],
    ["a name with dots among other text", "..a", `${MEDIA}media/user/..a/60`, `${MEDIA}media/userbanner/..a`],
    ['"."', ".", null, null],
    ['".."', "..", null, null],
    ["the empty name", "", null, null],
    ["no name", undefined, null, null],
    ["a number", 5, null, null],
  ])("for %s", (_what, name, avatar, banner) => {
    expect(avatarUrl(name)).toBe(avatar);
    expect(bannerUrl(name)).toBe(banner);
  });
});
