// Runs the host's page-side bridge scripts, the very files the host embeds,
// the way the web view runs them: the poster in the page's world, the carrier
// in the bridge's world with the host's message handler, both on one document
// and with the limits the host writes into them.
import { readFileSync } from "node:fs";
import path from "node:path";
import vm from "node:vm";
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
  /** The bridge's world. */
  realm: vm.Context;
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
 * How the detail of a page's event reaches the bridge's world: "copy", as the
 * web view hands it over (a copy made in that world when the carrier first
 * reads it; getters of the page run then, and what cannot be copied arrives
 * as null), or "share", as an engine would that hands over the page's own
 * object.
 */
export type Crossing = "copy" | "share";

// Rebuilds a copied value with the bridge world's own objects.
const REBUILD = `(function rebuild(value) {
  if (value === null || typeof value !== "object") return value;
  const out = Array.isArray(value) ? new Array(value.length) : {};
  for (const name of Object.keys(value)) {
    Object.defineProperty(out, name, { value: rebuild(value[name]), enumerable: true, writable: true, configurable: true });
  }
  return out;
})`;

/** The bridge's world: a realm of its own, with the DOM names the carrier uses. */
function bridgeRealm(): vm.Context {
  const realm = vm.createContext({ CustomEvent });
  const RealmError = vm.runInContext("Error", realm) as ErrorConstructor;
  realm.structuredClone = (value: unknown) => {
    try {
      return structuredClone(value);
    } catch (error) {
      throw new RealmError(error instanceof Error ? error.message : String(error));
    }
  };
  return realm;
}

/** The host's handler as the bridge's world sees it: the web view makes its refusals that world's errors. */
function inRealm(realm: vm.Context, ipc: HostIpc): HostIpc {
  const RealmError = vm.runInContext("Error", realm) as ErrorConstructor;
  return {
    postMessage: (message) =>
      ipc.postMessage(message).catch((error: unknown) => {
        throw error instanceof Error ? new RealmError(error.message) : error;
      }),
  };
}

/** The document as the bridge's world sees it: details of the page's events cross as `crossing` says. */
function documentSeenFrom(realm: vm.Context, doc: Document, crossing: Crossing): Document {
  if (crossing === "share") return doc;
  const rebuild = vm.runInContext(REBUILD, realm) as (value: unknown) => unknown;
  const copyIn = (detail: unknown) => {
    try {
      return rebuild(structuredClone(detail));
    } catch {
      return null;
    }
  };
  return new Proxy(doc, {
    get(target, name) {
      if (name !== "addEventListener") {
        const value: unknown = Reflect.get(target, name, target);
        return typeof value === "function" ? value.bind(target) : value;
      }
      return (type: string, listener: (event: Event) => void) =>
        target.addEventListener(type, (event) => {
          let copied: { detail: unknown } | undefined;
          listener(
            new Proxy(event, {
              get(inner, key) {
                if (key !== "detail") return Reflect.get(inner, key, inner);
                copied ??= { detail: copyIn((inner as CustomEvent).detail) };
                return copied.detail;
              },
            }),
          );
        });
    },
  });
}

function runInRealm(text: string, realm: vm.Context, window: object, document: Document): void {
  (vm.runInContext(`(function (window, document) {\n${text}\n})`, realm) as (w: object, d: Document) => void)(
    window,
    document,
  );
}

/**
 * Runs both scripts on a fresh document. Without an ipc the bridge's world
 * has no message handler; inFrame runs them as in a frame inside the page.
 */
export function runBridgeScripts(
  options: { ipc?: HostIpc; limits?: BridgeLimits; inFrame?: boolean; crossing?: Crossing } = {},
): BridgeRun {
  const limits = options.limits ?? HOST_LIMITS;
  const doc = document.implementation.createHTMLDocument("");
  const top = {};
  const page: Record<string, unknown> = {};
  page.top = options.inFrame ? top : page;
  const realm = bridgeRealm();
  const ipc = options.ipc && inRealm(realm, options.ipc);
  const bridgeWorld: Record<string, unknown> = ipc ? { webkit: { messageHandlers: { ipc } } } : {};
  bridgeWorld.top = options.inFrame ? top : bridgeWorld;
  run(scriptText("poster", limits), page, doc);
  runInRealm(scriptText("carrier", limits), realm, bridgeWorld, documentSeenFrom(realm, doc, options.crossing ?? "copy"));
  return { page: page as BridgeRun["page"], document: doc, realm };
}
