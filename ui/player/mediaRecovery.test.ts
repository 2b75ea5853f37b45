import { describe, expect, it } from "vitest";
import { isBrokenKey } from "./mediaRecovery";

const loaded = (method: unknown, key: unknown) => ({ frag: {}, keyInfo: { decryptdata: { method, key } } });
const page = new TextEncoder().encode("<!DOCTYPE html><html><body>Войдите</body></html>");

describe("isBrokenKey", () => {
  it.each([
    { what: "a 16-byte AES-128 key", report: loaded("AES-128", new Uint8Array(16)), broken: false },
    { what: "a web page as the key", report: loaded("AES-128", page), broken: true },
    { what: "a 32-byte key", report: loaded("AES-128", new Uint8Array(32)), broken: true },
    { what: "an 8-byte key", report: loaded("AES-128", new Uint8Array(8)), broken: true },
    { what: "an empty answer", report: loaded("AES-128", new Uint8Array(0)), broken: true },
    // Nothing to judge: the library decides.
    { what: "a key not yet there", report: loaded("AES-128", null), broken: false },
    { what: "another key method", report: loaded("SAMPLE-AES-CTR", new Uint8Array(8)), broken: false },
    { what: "a report without key data", report: { frag: {} }, broken: false },
    { what: "no report", report: undefined, broken: false },
  ])("$what: broken $broken", ({ report, broken }) => {
    expect(isBrokenKey(report)).toBe(broken);
  });
});
