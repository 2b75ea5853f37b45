// The one stand-in for the native bridge in tests. It answers exactly the way
// the host does (results as JSON text, errors as Error with the host's text),
// and fails the running test on any call nobody told it to expect, because the
// UI swallows most bridge failures and would otherwise hide them.
import { onTestFinished } from "vitest";
import type { InvokeArgs } from "../core/bridge";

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
      if (Object.getPrototypeOf(value) !== Object.prototype) return false;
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
    async postMessage(message: { cmd: string; args: InvokeArgs }): Promise<string | null> {
      // The real web view never answers a message that is not plain JSON.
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
        throw new Error(errorText(error));
      }
      return result === null || result === undefined ? null : JSON.stringify(result);
    },
  };

  window.webkit = { messageHandlers: { ipc } };
  onTestFinished(() => {
    delete window.webkit;
    if (unexpected.length > 0) {
      throw new Error(`unexpected bridge calls:\n${unexpected.join("\n")}`);
    }
  });

  return {
    calls,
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
    emit(callbackId, data) {
      const receiver = window.__velmoraIpc;
      if (!receiver) throw new Error("the page installed no bridge receiver");
      receiver.callback(callbackId, data);
    },
  };
}
