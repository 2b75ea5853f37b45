// Runs the host's page-side bridge scripts, the very files the host embeds,
// the way the web view runs them: the poster in the page's world, the carrier
// in the bridge's world with the host's message handler, both on one document
// and with the limits the host writes into them.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src/platform");

export interface BridgeLimits {
  depth: number;
  items: number;
  bytes: number;
}

/** The host's message handler as the carrier sees it. */
export interface HostIpc {
  postMessage(message: unknown): Promise<unknown>;
}

export type Post = (cmd: string, args?: unknown) => Promise<unknown>;

export interface BridgeRun {
  /** The page's window as the poster left it. */
  page: { __velmoraPost?: Post };
  /** The document both halves talk through. */
  document: Document;
}

function hostLimit(header: string, name: string): number {
  const found = new RegExp(`\\b${name} = ([^;]+);`).exec(header);
  // Written as 32, 10'000 or 32u << 20.
  const [base, shift = "0"] = (found?.[1] ?? "").replace(/['u\s]/g, "").split("<<");
  const value = Number(base) * 2 ** Number(shift);
  if (!found || !Number.isSafeInteger(value)) throw new Error(`cannot read ${name} from page_value.hpp`);
  return value;
}

/** The limits the host writes into the scripts. */
export const HOST_LIMITS: BridgeLimits = (() => {
  const header = readFileSync(path.join(sourceDir, "page_value.hpp"), "utf8");
  return {
    depth: hostLimit(header, "kMaxMessageDepth"),
    items: hostLimit(header, "kMaxMessageItems"),
    bytes: hostLimit(header, "kMaxMessageTextBytes"),
  };
})();

const sources = new Map<string, string>();

function scriptText(name: "poster" | "carrier", limits: BridgeLimits): string {
  let text = sources.get(name);
  if (text === undefined) {
    text = readFileSync(path.join(sourceDir, "bridge", `${name}.js`), "utf8");
    sources.set(name, text);
  }
  return text
    .replaceAll("MAX_DEPTH", String(limits.depth))
    .replaceAll("MAX_ITEMS", String(limits.items))
    .replaceAll("MAX_BYTES", String(limits.bytes));
}

function run(text: string, window: object, document: Document): void {
  // The host injects this very text, with these two in its scope.
  new Function("window", "document", text)(window, document);
}

/**
 * Runs both scripts on a fresh document. Without an ipc the bridge's world
 * has no message handler; inFrame runs them as in a frame inside the page.
 */
export function runBridgeScripts(
  options: { ipc?: HostIpc; limits?: BridgeLimits; inFrame?: boolean } = {},
): BridgeRun {
  const limits = options.limits ?? HOST_LIMITS;
  const doc = document.implementation.createHTMLDocument("");
  const top = {};
  const page: Record<string, unknown> = {};
  page.top = options.inFrame ? top : page;
  const bridgeWorld: Record<string, unknown> = options.ipc ? { webkit: { messageHandlers: { ipc: options.ipc } } } : {};
  bridgeWorld.top = options.inFrame ? top : bridgeWorld;
  run(scriptText("poster", limits), page, doc);
  run(scriptText("carrier", limits), bridgeWorld, doc);
  return { page: page as BridgeRun["page"], document: doc };
}
