// The events connection runs in the host's WebSocket client service; the page
// drives it by connection id over the bridge and hears from it on a channel.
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
  /** Hears every item from now on; earlier items are gone. */
  addListener(listener: SocketListener): void;
}

/** Opens a connection; rejects with the service's error text when it cannot. */
export async function connectWebSocket(url: string, headers: HeaderPair[]): Promise<WebSocketConnection> {
  const listeners: SocketListener[] = [];
  const channel = new Channel<SocketItem>((item) => {
    for (const listener of listeners) listener(item);
  });
  let id: number;
  try {
    id = await invoke<number>("plugin:websocket|connect", { url, config: { headers }, onMessage: channel });
  } catch (error) {
    // Nothing can arrive for a connection that never opened; let the listeners go.
    channel.onmessage = () => {};
    throw error;
  }
  return {
    id,
    async send(text) {
      await invoke<null>("plugin:websocket|send", { id, message: { type: "Text", data: text } });
    },
    async close(code, reason) {
      await invoke<null>("plugin:websocket|send", { id, message: { type: "Close", data: { code, reason } } });
    },
    addListener(listener) {
      listeners.push(listener);
    },
  };
}
