import { act } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeWebSocket } from "../test/fakeBridge";
import { createEventsSocket, EVENTS_URL, type EventsRef } from "./eventsSocket";
import { API_BASE } from "./settings";

let socket: FakeWebSocket;
let wsRef: EventsRef;
let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  socket = installFakeBridge().serveWebSocket();
  wsRef = { current: null };
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const bearer = (token: string) => [["Authorization", `Bearer ${token}`]];
const attemptTokens = () => socket.attempts.map((attempt) => attempt.headers);

test("the events URL is the API host with the scheme wss", () => {
  const api = new URL(API_BASE);
  expect(EVENTS_URL).toBe(`wss://${api.host}/events/ws/connect`);
});

describe("connectEventsSocket", () => {
  test("connects with the stored access token and keeps the connection", async () => {
    localStorage.setItem("access", "a-1");
    await createEventsSocket(wsRef).connectEventsSocket(false);

    expect(socket.attempts).toEqual([{ url: EVENTS_URL, headers: bearer("a-1"), outcome: { id: 1 } }]);
    expect(wsRef.current?.id).toBe(1);
    expect(log).toHaveBeenCalledWith("✅ WebSocket подключен");
  });

  test("without force it keeps the connection it holds; with force it opens another", async () => {
    const events = createEventsSocket(wsRef);
    await events.connectEventsSocket(false);
    await events.connectEventsSocket(false);
    expect(socket.attempts).toHaveLength(1);
    await events.connectEventsSocket(true);
    expect(socket.attempts).toHaveLength(2);
    expect(wsRef.current?.id).toBe(2);
  });

  test("a refused service is retried every 3,000 ms, each time with the token of that moment", async () => {
    socket.refuseWith("HTTP error: 503 Service Unavailable");
    localStorage.setItem("access", "a-1");
    await createEventsSocket(wsRef).connectEventsSocket(false);
    expect(error).toHaveBeenCalledWith("❌ Ошибка при подключении:", "HTTP error: 503 Service Unavailable");

    await advance(2999);
    expect(socket.attempts).toHaveLength(1);
    localStorage.setItem("access", "a-2");
    await advance(1);
    expect(socket.attempts).toHaveLength(2);
    expect(log).toHaveBeenCalledWith("🔄 Повторное подключение...");

    localStorage.setItem("access", "");
    await advance(3000);
    socket.refuseWith(null);
    localStorage.setItem("access", "a-4");
    await advance(3000);
    await advance(30_000);

    expect(attemptTokens()).toEqual([bearer("a-1"), bearer("a-2"), bearer(""), bearer("a-4")]);
    expect(wsRef.current?.id).toBe(1);
  });

  test("a failed reconnect leaves the last connection in place", async () => {
    const events = createEventsSocket(wsRef);
    await events.connectEventsSocket(false);
    socket.refuseWith("refused");
    await events.connectEventsSocket(true);
    expect(wsRef.current?.id).toBe(1);
  });

  test("the connection sends text messages for the player", async () => {
    await createEventsSocket(wsRef).connectEventsSocket(false);
    await wsRef.current?.send('{"send_watch_data":{}}');
    expect(socket.sent).toEqual([{ id: 1, message: { type: "Text", data: '{"send_watch_data":{}}' } }]);
  });
});

describe("incoming items", () => {
  const closeRequest = { id: 1, message: { type: "Close", data: { code: 1000, reason: "Disconnected by client" } } };

  // A read failure asks for a close and reconnects; a close from the service
  // reconnects unless it is the service's normal close; nothing else does.
  test.each([
    { item: { type: "Text", data: "error: nothing wrong" }, closes: false, reconnects: false },
    { item: { type: "Ping", data: [1, 2] }, closes: false, reconnects: false },
    { item: { type: "Binary", data: [101, 114, 114, 111, 114] }, closes: false, reconnects: false },
    { item: { type: "Close", data: { code: 1000, reason: "error" } }, closes: false, reconnects: false },
    { item: { type: "Close", data: { code: 1001, reason: "going away" } }, closes: false, reconnects: true },
    { item: { type: "Close", data: { code: 1011, reason: "" } }, closes: false, reconnects: true },
    { item: { type: "Close", data: { code: 1012, reason: "service restart" } }, closes: false, reconnects: true },
    { item: { type: "Close", data: null }, closes: false, reconnects: true },
    { item: "Connection reset without closing handshake", closes: true, reconnects: true },
    { item: "WebSocket protocol error: Connection reset without closing handshake", closes: true, reconnects: true },
    { item: "IO error: Connection reset by peer", closes: true, reconnects: true },
  ])("$item closes: $closes, reconnects: $reconnects", async ({ item, closes, reconnects }) => {
    localStorage.setItem("access", "a-1");
    await createEventsSocket(wsRef).connectEventsSocket(false);
    localStorage.setItem("access", "a-2");

    socket.push(item);
    await advance(0);
    expect(log).toHaveBeenCalledWith("📩 Сообщение от сервера:", item, ...(typeof item === "string" ? [undefined, item] : [item.type, item.data]));
    expect(socket.sent).toEqual(closes ? [closeRequest] : []);

    await advance(2999);
    expect(socket.attempts).toHaveLength(1);
    await advance(1);
    expect(attemptTokens()).toEqual(reconnects ? [bearer("a-1"), bearer("a-2")] : [bearer("a-1")]);
    expect(wsRef.current?.id).toBe(reconnects ? 2 : 1);
  });

  test("two read failures in a row each schedule a reconnect", async () => {
    await createEventsSocket(wsRef).connectEventsSocket(false);
    socket.push("error one");
    socket.push("error two");
    await advance(3000);
    expect(socket.attempts).toHaveLength(3);
  });

  test("a close after a reported failure is the same ending: one reconnect", async () => {
    await createEventsSocket(wsRef).connectEventsSocket(false);
    socket.push("WebSocket protocol error: Received invalid frame");
    socket.push({ type: "Close", data: { code: 1002, reason: "" } });
    await advance(3000);
    expect(socket.attempts).toHaveLength(2);
  });

  test("a failure that the host delivers before the connect answer still leads to a reconnect", async () => {
    socket.deliverBeforeAnswer(["WebSocket protocol error: Connection reset without closing handshake"]);
    await createEventsSocket(wsRef).connectEventsSocket(false);
    await advance(0);
    expect(socket.sent).toEqual([closeRequest]);
    await advance(3000);
    expect(socket.attempts).toHaveLength(2);
  });

  test("a service that cuts every connection at once is retried until it accepts, then progress goes out", async () => {
    socket.deliverBeforeAnswer([{ type: "Text", data: "hello" }, "IO error: Connection reset by peer"]);
    await createEventsSocket(wsRef).connectEventsSocket(false);
    for (let n = 2; n <= 5; n++) {
      await advance(3000);
      expect(socket.attempts).toHaveLength(n);
    }
    socket.deliverBeforeAnswer([]);
    await advance(3000);
    await advance(30_000);
    expect(socket.attempts).toHaveLength(6);
    expect(socket.attempts.every((attempt) => "id" in attempt.outcome)).toBe(true);

    await wsRef.current?.send('{"send_watch_data":{}}');
    expect(socket.sent.at(-1)).toEqual({ id: 6, message: { type: "Text", data: '{"send_watch_data":{}}' } });
    // Each item reached the log once, in the order the host sent it.
    const calls = log.mock.calls as unknown[][];
    const items = calls.filter((call) => call[0] === "📩 Сообщение от сервера:").map((call) => call[1]);
    expect(items).toEqual(Array.from({ length: 5 }, () => [{ type: "Text", data: "hello" }, "IO error: Connection reset by peer"]).flat());
  });
});

describe("a handshake without an answer", () => {
  test("fails after 30 s and is retried 3 s later; a late answer is closed at once", async () => {
    const release = socket.stallConnects();
    await act(async () => void createEventsSocket(wsRef).connectEventsSocket(false));
    await advance(29_999);
    expect(error).not.toHaveBeenCalled();
    await advance(1);
    expect(error).toHaveBeenCalledWith("❌ Ошибка при подключении:", expect.stringContaining("30000 ms"));
    await advance(3000);
    expect(socket.attempts).toHaveLength(2);

    await act(async () => release());
    await advance(0);
    // The first attempt, answered too late, is closed; the retry is kept.
    expect(socket.sent).toEqual([{ id: 1, message: { type: "Close", data: { code: 1000, reason: "Disconnected by client" } } }]);
    expect(wsRef.current?.id).toBe(2);
  });
});
