// The one stand-in for the native bridge in tests. The page's calls go
// through the host's real poster and carrier (arguments as their JSON would
// have them, results as values, errors as Error with the host's text); the
// stand-in takes the host's place behind them,
// and fails the running test on any call nobody told it to expect, because the
// UI swallows most bridge failures and would otherwise hide them.
import { onTestFinished } from "vitest";
import type { InvokeArgs } from "../core/bridge";
import { runBridgeScripts } from "./bridgeScripts";

export interface BridgeCall {
  cmd: string;
  args: InvokeArgs;
}

/** Returns the command's result (or a promise of it); throws a text to refuse. */
export type CommandHandler = (args: InvokeArgs) => unknown;

export interface FakeBridge {
  /** Every call, in the order the page made them. */
  readonly calls: BridgeCall[];
  /** Answers a command from now on. */
  handle(cmd: string, handler: CommandHandler): void;
  /**
   * Serves read_json and write_json from an in-memory folder, as the host's
   * cache folder would: a missing file is refused with "Файл не найден".
   */
  serveFiles(initial?: Record<string, string>): Map<string, string>;
  /** Calls a callback the page registered, as the host does for events and channels. */
  emit(callbackId: number, data: unknown): void;
  /** Answers plugin:event|listen and unlisten as the host's event service does. */
  serveEvents(): FakeEvents;
  /** Answers plugin:websocket|connect and send as the host's WebSocket service does. */
  serveWebSocket(): FakeWebSocket;
  /**
   * Answers the updater's check (no update unless told otherwise), its
   * download_and_install and the process service's restart.
   */
  serveUpdater(): FakeUpdater;
}

export interface FakeEvents {
  /** Delivers an event to every current listener of its name; returns how many heard it. */
  emit(event: string, payload: unknown): number;
  /** The event name of every current listener. */
  listening(): string[];
}

export interface SocketAttempt {
  url: string;
  headers: unknown;
  /** The id the attempt got, or the refusal text it got. */
  outcome: { id: number } | { refused: string };
}

export interface FakeWebSocket {
  /** Every connect request, in order. */
  readonly attempts: SocketAttempt[];
  /** Every send request, in order. */
  readonly sent: { id: number; message: unknown }[];
  /** Refuses the following connects with this text; null accepts them again (the default). */
  refuseWith(text: string | null): void;
  /** Delivers an item on the channel of a connection (default: the latest accepted one). */
  push(item: unknown, id?: number): void;
  /**
   * The following accepted connects deliver these items on their channel
   * before their answer reaches the page, as the host does when a connection
   * breaks right after its handshake; an empty list ends that.
   */
  deliverBeforeAnswer(items: unknown[]): void;
  /**
   * Leaves the following connects without an answer, as a service that never
   * completes the handshake; the returned function accepts them after all.
   */
  stallConnects(): () => void;
}

export interface FakeUpdater {
  /** What the following checks answer: an update record, null for none, or a refusal text. */
  answerCheck(answer: Record<string, unknown> | null | { refused: string }): void;
  /** Every download_and_install request, in order. */
  readonly installs: InvokeArgs[];
  /** Sends a download notice on the channel of the latest install request. */
  notify(notice: unknown): void;
  /** Ends the latest install request: successfully, or refused with this text. */
  finishInstall(refusal?: string): void;
  /** How many restarts the page asked for. */
  restarts(): number;
}

function isPlainRecord(value: object): boolean {
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === null || (typeof prototype === "object" && Object.getPrototypeOf(prototype) === null);
}

function isPlainJson(value: unknown): boolean {
  if (value === null) return true;
  switch (typeof value) {
    case "string":
    case "boolean":
      return true;
    case "number":
      return Number.isFinite(value);
    case "object":
      if (Array.isArray(value)) return value.every(isPlainJson);
      // A plain record of any realm: the bridge's world is a realm of its own.
      if (!isPlainRecord(value)) return false;
      return Object.values(value as object).every(isPlainJson);
    default:
      return false;
  }
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function installFakeBridge(): FakeBridge {
  const calls: BridgeCall[] = [];
  const handlers = new Map<string, CommandHandler>();
  const unexpected: string[] = [];

  const ipc = {
    async postMessage(message: { cmd: string; args: InvokeArgs }): Promise<unknown> {
      // The host's poster sends the call as JSON; what JSON cannot carry
      // would never arrive as it was.
      if (!isPlainJson(message)) {
        unexpected.push(`a message that is not plain JSON: ${message.cmd}`);
        return new Promise<never>(() => {});
      }
      calls.push({ cmd: message.cmd, args: message.args });
      const handler = handlers.get(message.cmd);
      if (!handler) {
        unexpected.push(`${message.cmd} ${JSON.stringify(message.args)}`);
        throw new Error(`unexpected command ${message.cmd}`);
      }
      let result: unknown;
      try {
        result = await handler(message.args);
      } catch (error) {
        throw new Error(errorText(error), { cause: error });
      }
      return result === null || result === undefined ? null : (JSON.parse(JSON.stringify(result)) as unknown);
    },
  };

  window.__velmoraPost = runBridgeScripts({ ipc }).page.__velmoraPost;
  onTestFinished(() => {
    delete window.__velmoraPost;
    if (unexpected.length > 0) {
      throw new Error(`unexpected bridge calls:\n${unexpected.join("\n")}`);
    }
  });

  function emit(callbackId: number, data: unknown): void {
    const receiver = window.__velmoraIpc;
    if (!receiver) throw new Error("the page installed no bridge receiver");
    receiver.callback(callbackId, data);
  }

  function serveUpdater(): FakeUpdater {
    let checkAnswer: Record<string, unknown> | null | { refused: string } = null;
    const installs: InvokeArgs[] = [];
    let pending: { channel: number; settle: (refusal?: string) => void } | null = null;
    let restarts = 0;
    handlers.set("plugin:updater|check", () => {
      if (checkAnswer && "refused" in checkAnswer) throw checkAnswer.refused;
      return checkAnswer;
    });
    handlers.set("plugin:updater|download_and_install", (args) => {
      installs.push(args);
      const channel = (args.onEvent as { __channel?: unknown } | undefined)?.__channel;
      if (typeof channel !== "number") throw "Invalid args: `onEvent` must be a channel";
      return new Promise<null>((resolve, reject) => {
        pending = { channel, settle: (refusal) => (refusal === undefined ? resolve(null) : reject(refusal)) };
      });
    });
    handlers.set("plugin:process|restart", () => {
      restarts++;
      return null;
    });
    return {
      answerCheck(answer) {
        checkAnswer = answer;
      },
      installs,
      notify(notice) {
        if (!pending) throw new Error("no install in progress");
        emit(pending.channel, notice);
      },
      finishInstall(refusal) {
        if (!pending) throw new Error("no install in progress");
        pending.settle(refusal);
        pending = null;
      },
      restarts: () => restarts,
    };
  }

  return {
    calls,
    serveUpdater,
    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    serveFiles(initial = {}) {
      const files = new Map(Object.entries(initial));
      handlers.set("read_json", (args) => {
        const text = files.get(String(args.filename));
        if (text === undefined) throw "Файл не найден";
        return text;
      });
      handlers.set("write_json", (args) => {
        files.set(String(args.filename), String(args.data));
        return null;
      });
      return files;
    },
    emit,
    serveEvents() {
      const listeners = new Map<number, { event: string; handler: number }>();
      let lastEventId = 0;
      handlers.set("plugin:event|listen", (args) => {
        const eventId = ++lastEventId;
        listeners.set(eventId, { event: String(args.event), handler: Number(args.handler) });
        return eventId;
      });
      handlers.set("plugin:event|unlisten", (args) => {
        listeners.delete(Number(args.eventId));
        return null;
      });
      return {
        emit(event, payload) {
          const heard = [...listeners].filter(([, listener]) => listener.event === event);
          for (const [id, listener] of heard) emit(listener.handler, { event, id, payload });
          return heard.length;
        },
        listening: () => [...listeners.values()].map((listener) => listener.event),
      };
    },
    serveWebSocket() {
      const attempts: SocketAttempt[] = [];
      const sent: { id: number; message: unknown }[] = [];
      const channels = new Map<number, number>();
      let refusal: string | null = null;
      let lastId = 0;
      let early: unknown[] = [];
      let stalled: (() => void)[] | null = null;
      handlers.set("plugin:websocket|connect", async (args) => {
        const config = args.config as { headers?: unknown } | undefined;
        const attempt: SocketAttempt = { url: String(args.url), headers: config?.headers, outcome: { id: 0 } };
        attempts.push(attempt);
        if (stalled) {
          const waiting = stalled;
          await new Promise<void>((resolve) => waiting.push(resolve));
        }
        if (refusal !== null) {
          attempt.outcome = { refused: refusal };
          throw refusal;
        }
        const channel = (args.onMessage as { __channel?: unknown } | undefined)?.__channel;
        if (typeof channel !== "number") throw "Invalid args: `onMessage` must be a channel";
        const id = ++lastId;
        channels.set(id, channel);
        attempt.outcome = { id };
        for (const item of early) emit(channel, item);
        return id;
      });
      handlers.set("plugin:websocket|send", (args) => {
        const id = Number(args.id);
        sent.push({ id, message: args.message });
        if (!channels.has(id)) throw "Connection not found";
        return null;
      });
      return {
        attempts,
        sent,
        refuseWith(text) {
          refusal = text;
        },
        push(item, id = lastId) {
          const channel = channels.get(id);
          if (channel === undefined) throw new Error(`no connection ${id}`);
          emit(channel, item);
        },
        deliverBeforeAnswer(items) {
          early = items;
        },
        stallConnects() {
          const waiting: (() => void)[] = [];
          stalled = waiting;
          return () => {
            stalled = null;
            for (const release of waiting.splice(0)) release();
          };
        },
      };
    },
  };
}
