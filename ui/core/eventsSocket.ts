// The events connection to the service: opened once per run when a user is
// first known, reopened 3 s after every failure, for as long as the run lasts.
import type { MutableRefObject } from "react";
import { API_BASE } from "./settings";
import { getAccessToken } from "./storage";
import { connectWebSocket, type SocketItem, type WebSocketConnection } from "./websocket";

export const RECONNECT_DELAY_MS = 3000;

/** The events WebSocket on the API host. */
export const EVENTS_URL = (() => {
  const url = new URL("/events/ws/connect", API_BASE);
  url.protocol = "wss:";
  return url.href;
})();

/** Holds the current events connection; the player page sends through it. */
export type EventsRef = MutableRefObject<WebSocketConnection | null>;

export interface EventsSocket {
  /** Opens the connection unless one is held; `force` opens a new one regardless. */
  connectEventsSocket(force: boolean): Promise<void>;
  scheduleReconnect(): void;
}

function describeItem(item: SocketItem): [string | undefined, unknown] {
  return typeof item === "string" ? [undefined, item] : [item.type, item.data];
}

export function createEventsSocket(wsRef: EventsRef): EventsSocket {
  function scheduleReconnect(): void {
    window.setTimeout(() => {
      console.log("🔄 Повторное подключение...");
      void connectEventsSocket(true);
    }, RECONNECT_DELAY_MS);
  }

  function onItem(item: SocketItem): void {
    // Only the service's own report of a broken read counts; words inside a
    // text message never do, nor does a close from the service.
    if (typeof item === "string" && item.includes("error")) {
      wsRef.current?.close(1000, "Disconnected by client").catch(() => {});
      scheduleReconnect();
    }
    console.log("📩 Сообщение от сервера:", item, ...describeItem(item));
  }

  async function connectEventsSocket(force: boolean): Promise<void> {
    // Read at every attempt: a reconnect carries the token of that moment.
    const accessToken = getAccessToken() ?? "";
    if (wsRef.current && !force) return;
    try {
      const connection = await connectWebSocket(EVENTS_URL, [["Authorization", `Bearer ${accessToken}`]]);
      wsRef.current = connection;
      console.log("✅ WebSocket подключен");
      connection.addListener(onItem);
    } catch (error) {
      console.error("❌ Ошибка при подключении:", error);
      scheduleReconnect();
    }
  }

  return { connectEventsSocket, scheduleReconnect };
}
