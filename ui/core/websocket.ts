// The events connection runs in the host's WebSocket client service; the page
// drives it by connection id over the bridge and hears from it on a channel.
import { REQUEST_TIMEOUT_MS } from "./api";
import { Channel, invoke } from "./bridge";

/** One incoming item: a typed message, or a plain text describing a read failure. */
export type SocketItem =
  | { type: "Text"; data: string }
  | { type: "Binary" | "Ping" | "Pong"; data: number[] }
  | { type: "Close"; data: { code: number; reason: string } | null }
  | string;

export type SocketListener = (item: SocketItem) => void;

/** A request header as a name/value pair. */
export type HeaderPair = [name: string, value: string];

export interface WebSocketConnection {
  readonly id: number;
  /** Sends one text message; rejects when the connection has failed. */
  send(text: string): Promise<void>;
  /** Asks the service to close the connection with a close frame. */
  close(code: number, reason: string): Promise<void>;
  /**
   * Hears every item from now on. The first listener also gets, in order,
   * the items that came before it: the host may report a failure before the
   * page has the connection's id.
   */
  addListener(listener: SocketListener): void;
}

function sendClose(id: number, code: number, reason: string): Promise<null> {
  return invoke<null>("plugin:websocket|send", { id, message: { type: "Close", data: { code, reason } } });
}

/**
 * Opens a connection; rejects with the service's error text when it cannot,
 * or when the handshake has no answer within `timeoutMs` (the host's client
 * has no time limit of its own, and a hung handshake would end the
 * reconnects for good).
 */
export async function connectWebSocket(
  url: string,
  headers: HeaderPair[],
  timeoutMs: number = REQUEST_TIMEOUT_MS,
): Promise<WebSocketConnection> {
  const listeners: SocketListener[] = [];
  const channel = new Channel<SocketItem>();
  const opening = invoke<number>("plugin:websocket|connect", { url, config: { headers }, onMessage: channel });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(`WebSocket handshake: no answer within ${timeoutMs} ms`), timeoutMs);
  });
  let id: number;
  try {
    id = await Promise.race([opening, expired]);
  } catch (error) {
    // Nothing is wanted from this attempt any more; a connection that opens
    // after all is closed at once rather than left open unheard.
    channel.onmessage = () => {};
    opening.then((lateId) => sendClose(lateId, 1000, "Disconnected by client")).catch(() => {});
    throw error;
  } finally {
    clearTimeout(timer);
  }
  return {
    id,
    async send(text) {
      await invoke<null>("plugin:websocket|send", { id, message: { type: "Text", data: text } });
    },
    async close(code, reason) {
      await sendClose(id, code, reason);
    },
    addListener(listener) {
      listeners.push(listener);
      if (listeners.length === 1) {
        channel.onmessage = (item) => {
          for (const each of listeners) each(item);
        };
      }
    },
  };
}
