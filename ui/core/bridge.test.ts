import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { Channel, invoke, listen, osType, transformCallback } from "./bridge";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

describe("invoke", () => {
  test.each([
    { result: "abc", expected: "abc" },
    { result: '"quoted"', expected: '"quoted"' },
    { result: "", expected: "" },
    { result: 42, expected: 42 },
    { result: false, expected: false },
    { result: [1, { a: "б" }], expected: [1, { a: "б" }] },
    { result: null, expected: null },
    { result: undefined, expected: null },
  ])("resolves with the result $result as a value", async ({ result, expected }) => {
    bridge.handle("cmd", () => result);
    await expect(invoke("cmd")).resolves.toEqual(expected);
  });

  test("sends the command with its arguments as plain JSON", async () => {
    bridge.handle("write_json", () => null);
    await invoke("write_json", { filename: "a.json", data: "{}", skipped: undefined });
    expect(bridge.calls).toEqual([{ cmd: "write_json", args: { filename: "a.json", data: "{}" } }]);
  });

  test("sends no arguments as an empty object", async () => {
    bridge.handle("cmd", () => null);
    await invoke("cmd");
    expect(bridge.calls).toEqual([{ cmd: "cmd", args: {} }]);
  });

  test.each([
    { refusal: "Файл не найден" },
    { refusal: "Permission denied (os error 13)" },
  ])("rejects with the host's error text $refusal as a plain string", async ({ refusal }) => {
    bridge.handle("read_json", () => {
      throw refusal;
    });
    const rejection = await invoke("read_json", { filename: "x.json" }).catch((error: unknown) => error);
    expect(rejection).toBe(refusal);
  });

  test("rejects with a text when there is no bridge", async () => {
    delete window.__velmoraPost;
    const rejection = await invoke("read_json").catch((error: unknown) => error);
    expect(typeof rejection).toBe("string");
  });
});

describe("callbacks from the host", () => {
  test("a once callback runs once and is then forgotten", () => {
    const fn = vi.fn();
    const id = transformCallback(fn, true);
    bridge.emit(id, "first");
    bridge.emit(id, "second");
    expect(fn.mock.calls).toEqual([["first"]]);
  });

  test("a callback stays until dropped; ids are distinct", () => {
    const fn = vi.fn();
    const id = transformCallback(fn);
    const other = transformCallback(vi.fn());
    bridge.emit(id, 1);
    bridge.emit(id, 2);
    expect(fn.mock.calls).toEqual([[1], [2]]);
    expect(other).not.toBe(id);
  });

  test("an unknown id is ignored", () => {
    expect(() => bridge.emit(987654, "late")).not.toThrow();
  });

  test("a channel goes out as its id and delivers the host's messages in order", async () => {
    const received: unknown[] = [];
    const channel = new Channel<{ type: string; data: string }>((message) => received.push(message));
    let channelId: unknown;
    bridge.handle("plugin:websocket|connect", (args) => {
      channelId = (args.onMessage as { __channel: unknown }).__channel;
      return 5;
    });

    await expect(invoke("plugin:websocket|connect", { url: "wss://127.0.0.1:47801/", onMessage: channel })).resolves.toBe(5);
    expect(channelId).toBe(channel.id);

    for (const data of ["один", "два", "три"]) bridge.emit(channel.id, { type: "Text", data });
    channel.onmessage = (message) => received.push(`replaced ${message.data}`);
    bridge.emit(channel.id, { type: "Text", data: "четыре" });

    expect(received).toEqual([
      { type: "Text", data: "один" },
      { type: "Text", data: "два" },
      { type: "Text", data: "три" },
      "replaced четыре",
    ]);
  });
});

describe("a channel without a listener yet", () => {
  test("keeps what the host sends and hands it over, in order, when the listener attaches", () => {
    const channel = new Channel<string>();
    for (const message of ["один", "два", "три"]) bridge.emit(channel.id, message);
    expect(channel.onmessage).toBeNull();

    const received: string[] = [];
    channel.onmessage = (message) => received.push(message);
    expect(received).toEqual(["один", "два", "три"]);
    bridge.emit(channel.id, "четыре");
    expect(received).toEqual(["один", "два", "три", "четыре"]);

    // Handed over once: a later listener hears only what comes after it.
    const later: string[] = [];
    channel.onmessage = (message) => later.push(message);
    bridge.emit(channel.id, "пять");
    expect(later).toEqual(["пять"]);
  });

  test("a held message whose handling fails does not cost the ones after it", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const channel = new Channel<number>();
    for (const message of [1, 2, 3]) bridge.emit(channel.id, message);
    const received: number[] = [];
    channel.onmessage = (message) => {
      if (message === 2) throw new Error("bad item");
      received.push(message);
    };
    expect(received).toEqual([1, 3]);
    expect(error).toHaveBeenCalledWith(expect.any(String), new Error("bad item"));
  });
});

describe("listen", () => {
  test("registers the handler, delivers events and unlistens", async () => {
    let handlerId = -1;
    bridge.handle("plugin:event|listen", (args) => {
      handlerId = args.handler as number;
      return 7;
    });
    bridge.handle("plugin:event|unlisten", () => null);
    const handler = vi.fn();

    const unlisten = await listen<string[]>("deep-link://new-url", handler);
    expect(bridge.calls).toEqual([
      {
        cmd: "plugin:event|listen",
        args: { event: "deep-link://new-url", target: { kind: "Any" }, handler: handlerId },
      },
    ]);

    const event = { event: "deep-link://new-url", id: 7, payload: ["vmra://anime?id=3"] };
    bridge.emit(handlerId, event);
    expect(handler.mock.calls).toEqual([[event]]);

    unlisten();
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(2));
    expect(bridge.calls[1]).toEqual({
      cmd: "plugin:event|unlisten",
      args: { event: "deep-link://new-url", eventId: 7 },
    });
    bridge.emit(handlerId, event);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  test("a refused listen rejects with the text and keeps no handler", async () => {
    let handlerId = -1;
    bridge.handle("plugin:event|listen", (args) => {
      handlerId = args.handler as number;
      throw "event.listen not allowed";
    });
    const handler = vi.fn();

    await expect(listen("deep-link://new-url", handler)).rejects.toBe("event.listen not allowed");
    bridge.emit(handlerId, { event: "deep-link://new-url", id: 1, payload: [] });
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("osType", () => {
  test("reads the type the host injected", () => {
    window.__velmoraOs = { type: "linux", arch: "x86_64", family: "unix", version: "6.1" };
    expect(osType()).toBe("linux");
    window.__velmoraOs = { type: "macos", arch: "aarch64", family: "unix" };
    expect(osType()).toBe("macos");
  });

  test("is linux when the host injected nothing", () => {
    delete window.__velmoraOs;
    expect(osType()).toBe("linux");
  });
});
