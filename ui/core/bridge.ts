// The only code of the page that touches the native bridge.
//
// Calls go out through the poster the host injects into the page before any
// script runs; it sends the call as JSON (so channels go out as their toJSON
// form and undefined members are dropped, as the host expects). Its promise
// resolves with the command's result as a value (a text result as the text
// itself, never JSON to decode) or null, and rejects with an Error carrying
// the host's error text. Everything the host sends on its own (events,
// channel messages) arrives through the receiver installed below, addressed
// by a callback id that the page registered.

/** Arguments of a command: one object of named, plain JSON values. */
export type InvokeArgs = Record<string, unknown>;

type IpcPost = (cmd: string, args: InvokeArgs) => Promise<unknown>;

interface IpcReceiver {
  callback(id: number, data: unknown): void;
}

/** What the host tells the page about the system, injected before any script runs. */
export interface OsInfo {
  type: string;
  arch: string;
  family: string;
  [key: string]: unknown;
}

declare global {
  interface Window {
    __velmoraPost?: IpcPost;
    __velmoraIpc?: IpcReceiver;
    __velmoraOs?: OsInfo;
  }
}

type Callback = (data: unknown) => void;

const callbacks = new Map<number, { fn: Callback; once: boolean }>();
let lastCallbackId = 0;

/** Registers a function the host can call by the returned id. */
export function transformCallback<T = unknown>(fn: (data: T) => void, once = false): number {
  const id = ++lastCallbackId;
  callbacks.set(id, { fn: fn as Callback, once });
  return id;
}

function dropCallback(id: number): void {
  callbacks.delete(id);
}

window.__velmoraIpc = {
  callback(id, data) {
    const entry = callbacks.get(id);
    // A message can still be on its way after its listener was dropped.
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  },
};

/**
 * Calls a host command. Resolves with the decoded result (null for none);
 * rejects with the host's error text as a plain string.
 */
export async function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const post = window.__velmoraPost;
  if (!post) throw "The host bridge is not available";
  let reply: unknown;
  try {
    reply = await post(cmd, args);
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  return (reply ?? null) as T;
}

/**
 * A stream of messages from the host to the page, passed to a command as an
 * argument. The host may send on it as soon as it has the id, even before the
 * command's answer reaches the page, so messages that come while nobody
 * listens are held and handed over, in order, to the first listener set.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #listener: ((message: T) => void) | null;
  #held: T[] = [];

  constructor(onmessage?: (message: T) => void) {
    this.#listener = onmessage ?? null;
    this.id = transformCallback<T>((message) => {
      if (this.#listener) this.#listener(message);
      else this.#held.push(message);
    });
  }

  /** Called for every message, in the order the host sent them; setting it hands over what was held. */
  get onmessage(): ((message: T) => void) | null {
    return this.#listener;
  }

  set onmessage(listener: (message: T) => void) {
    this.#listener = listener;
    const held = this.#held;
    this.#held = [];
    for (const message of held) {
      // One failing message must not cost the listener the ones after it.
      try {
        listener(message);
      } catch (error) {
        console.error("Ошибка обработки сообщения канала:", error);
      }
    }
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

/** One event as the host delivers it. */
export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** Listens to a host event; resolves with the function that stops listening. */
export async function listen<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<UnlistenFn> {
  const handlerId = transformCallback<HostEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (error) {
    dropCallback(handlerId);
    throw error;
  }
  return () => {
    dropCallback(handlerId);
    invoke("plugin:event|unlisten", { event, eventId }).catch((error: unknown) => {
      console.error("unlisten failed:", error);
    });
  };
}

/** The operating system's type, known without a call. */
export function osType(): string {
  return window.__velmoraOs?.type ?? "linux";
}
