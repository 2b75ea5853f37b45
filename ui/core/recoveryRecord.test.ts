import { afterEach, describe, expect, test, vi } from "vitest";
import {
  noteWhereWatching,
  readRecoveredRecord,
  recordFragment,
  recoveryTarget,
  takeRecoveredRecord,
  type WhereWatching,
} from "./recoveryRecord";

const WHERE: WhereWatching = { animeId: 4, episode: 3, translation: "Студия & Co=1", time: 14, restored: false };

/** What the host hands the new page: the player's record, renamed. */
const recovered = (fragment: string) => fragment.replace(/^#watching:/, "#recovered:");

afterEach(() => history.replaceState(null, "", "/"));

describe("the recovered record", () => {
  test("reads back what the player wrote, in the characters the host carries over", () => {
    for (const where of [WHERE, { ...WHERE, restored: true, episode: 12.5, translation: "AniDUB" }]) {
      const fragment = recordFragment(where);
      expect(fragment).toMatch(/^#watching:[A-Za-z0-9*\-._+%&=]+$/);
      expect(readRecoveredRecord(recovered(fragment))).toEqual({ kind: "player", where });
    }
    // The position as the service has it: whole seconds.
    expect(readRecoveredRecord(recovered(recordFragment({ ...WHERE, time: 120.5 })))).toMatchObject({
      where: { time: 121 },
    });
  });

  test.each([
    ["", "none"],
    ["#top", "none"],
    // The player's own record is no recovery: a reload of a page in the player.
    ["#watching:anime=4&episode=3&translation=A&time=1", "none"],
    ["#recovered:", "malformed"],
    ["#recovered:episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=0&episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=-4&episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=4.5&episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=1e3&episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=0x10&episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=4&anime=5&episode=3&translation=A&time=1", "malformed"],
    ["#recovered:anime=4&translation=A&time=1", "malformed"],
    ["#recovered:anime=4&episode=+3&translation=A&time=1", "malformed"],
    ["#recovered:anime=4&episode=3&time=1", "malformed"],
    ["#recovered:anime=4&episode=3&translation=&time=1", "malformed"],
    [`#recovered:anime=4&episode=3&translation=${"x".repeat(201)}&time=1`, "malformed"],
    ["#recovered:anime=4&episode=3&translation=A", "malformed"],
    ["#recovered:anime=4&episode=3&translation=A&time=NaN", "malformed"],
    ["#recovered:anime=4&episode=3&translation=A&time=Infinity", "malformed"],
    ["#recovered:anime=4&episode=3&translation=A&time=1&restored=yes", "malformed"],
    ["#recovered:anime=4&episode=3&translation=A&time=1&restored=1&restored=1", "malformed"],
    ["#recovered:anime=4&episode=3&translation=A&time=1&later=x", "player"],
  ])("%j reads as %s", (hash, kind) => {
    expect(readRecoveredRecord(hash).kind).toBe(kind);
  });

  test("opens the player only for a record of a player that was not itself restored", () => {
    expect(recoveryTarget({ kind: "player", where: WHERE })).toEqual(WHERE);
    expect(recoveryTarget({ kind: "player", where: { ...WHERE, restored: true } })).toBeNull();
    expect(recoveryTarget({ kind: "malformed" })).toBeNull();
    expect(recoveryTarget({ kind: "none" })).toBeNull();
  });

  test("is taken once: the page's address loses it as it is read", () => {
    history.replaceState(null, "", `/index.html${recovered(recordFragment(WHERE))}`);
    expect(takeRecoveredRecord()).toEqual({ kind: "player", where: WHERE });
    expect(location.hash).toBe("");
    expect(location.pathname).toBe("/index.html");
    expect(takeRecoveredRecord()).toEqual({ kind: "none" });
  });

  test("a record the page cannot drop from its address is not used, and a note that fails changes nothing", () => {
    history.replaceState(null, "", `/index.html${recovered(recordFragment(WHERE))}`);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const refused = vi.spyOn(history, "replaceState").mockImplementation(() => {
      throw new DOMException("refused", "SecurityError");
    });
    expect(takeRecoveredRecord()).toEqual({ kind: "none" });
    expect(() => noteWhereWatching({ ...WHERE, time: 3 })).not.toThrow();
    expect(console.error).toHaveBeenCalledTimes(2);
    refused.mockRestore();
  });

  test("the player's note changes the fragment in place and leaves the page as it was", () => {
    history.replaceState({ kept: true }, "", "/index.html");
    const length = history.length;
    noteWhereWatching(WHERE);
    expect(location.hash).toBe(recordFragment(WHERE));
    noteWhereWatching({ ...WHERE, time: 28 });
    expect(readRecoveredRecord(recovered(location.hash))).toMatchObject({ where: { time: 28 } });
    noteWhereWatching(null);
    expect(location.href).toBe(`${location.origin}/index.html`);
    expect(history.length).toBe(length);
    expect(history.state).toEqual({ kept: true });
  });
});
