// The events connection to the service: opened once per run when a user is
// first known, reopened 3 s after every failure and every close other than
// the service's normal one, for as long as the run lasts.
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

/** The close code of a service that ends the connection on purpose and in order. */
const NORMAL_CLOSURE = 1000;

/**
 * Whether an item ends the connection in a way that calls for a new one: a
 * read failure (the host reports those as plain texts), or a close from the
 * service other than its normal one (going away, a restart, an internal
 * error, a close without a code).
 */
function endsUnexpectedly(item: SocketItem): "failure" | "close" | null {
  if (typeof item === "string") return "failure";
  if (item.type === "Close" && item.data?.code !== NORMAL_CLOSURE) return "close";
  return null;
}

export function createEventsSocket(wsRef: EventsRef): EventsSocket {
  function scheduleReconnect(): void {
    window.setTimeout(() => {
      console.log("🔄 Повторное подключение...");
      void connectEventsSocket(true);
    }, RECONNECT_DELAY_MS);
  }

  function listenTo(connection: WebSocketConnection): void {
    let reconnecting = false;
    connection.addListener((item) => {
      // Words inside a text message never count, and nor does the service's
      // normal close.
      const end = endsUnexpectedly(item);
      if (end === "failure") {
        connection.close(1000, "Disconnected by client").catch(() => {});
        scheduleReconnect();
        reconnecting = true;
      } else if (end === "close" && !reconnecting) {
        // After a reported failure the close is the same ending: one new connection is enough.
        scheduleReconnect();
        reconnecting = true;
      }
      console.log("📩 Сообщение от сервера:", item, ...describeItem(item));
    });
  }

  async function connectEventsSocket(force: boolean): Promise<void> {
    // Read at every attempt: a reconnect carries the token of that moment.
    const accessToken = getAccessToken() ?? "";
    if (wsRef.current && !force) return;
    try {
      const connection = await connectWebSocket(EVENTS_URL, [["Authorization", `Bearer ${accessToken}`]]);
      wsRef.current = connection;
      console.log("✅ WebSocket подключен");
      // Items that came while the connection was being set up are handed
      // over now, so a cut right after the handshake still leads here.
      listenTo(connection);
    } catch (error) {
      console.error("❌ Ошибка при подключении:", error);
      scheduleReconnect();
    }
  }

  return { connectEventsSocket, scheduleReconnect };
}
