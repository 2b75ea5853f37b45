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
  test.each([
    { item: { type: "Text", data: "error: nothing wrong" }, reconnects: false },
    { item: { type: "Close", data: { code: 1001, reason: "error" } }, reconnects: false },
    { item: { type: "Close", data: null }, reconnects: false },
    { item: { type: "Ping", data: [1, 2] }, reconnects: false },
    { item: "Connection reset without closing handshake", reconnects: false },
    { item: "IO error: Connection reset by peer", reconnects: true },
  ])("$item reconnects: $reconnects", async ({ item, reconnects }) => {
    localStorage.setItem("access", "a-1");
    await createEventsSocket(wsRef).connectEventsSocket(false);
    localStorage.setItem("access", "a-2");

    socket.push(item);
    await advance(0);
    expect(log).toHaveBeenCalledWith("📩 Сообщение от сервера:", item, ...(typeof item === "string" ? [undefined, item] : [item.type, item.data]));
    expect(socket.sent).toEqual(
      reconnects ? [{ id: 1, message: { type: "Close", data: { code: 1000, reason: "Disconnected by client" } } }] : [],
    );

    await advance(3000);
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
});
