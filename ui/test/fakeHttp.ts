// The one stand-in for the network in tests: the web view's fetch and the
// transport under apiClient. Both record into one ordered log, answer only the
// routes a test declared, and fail the running test on anything else, because
// the UI reports most network failures on the console only.
import { AxiosError, AxiosHeaders, CanceledError, type AxiosAdapter, type AxiosResponse } from "axios";
import { onTestFinished, vi } from "vitest";
import { apiClient } from "../core/api";

export interface HttpCall {
  /** "fetch" for plain requests of the web view, "apiClient" for the API client. */
  via: "fetch" | "apiClient";
  method: string;
  /** The absolute URL. */
  url: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  /** The body parsed from JSON, the raw text when it is not JSON, or undefined. */
  body: unknown;
  /** Set when the page gave up on the request before its answer (a time-out or an abort). */
  abandoned?: true;
}

/**
 * An answer with a JSON body (`body`) or a raw text (`text`), or a failed
 * connection. A responder whose promise never settles is a service that
 * accepts the request and never answers: the request then ends only as the
 * web view would end it, by the page's time limit or abort signal.
 */
export type FakeAnswer = { status: number; body?: unknown; text?: string } | { networkError: true };

export type Responder = FakeAnswer | ((call: HttpCall) => FakeAnswer | Promise<FakeAnswer>);

export interface FakeHttp {
  /** Every request, in the order they were sent. */
  readonly calls: HttpCall[];
  /** Answers every request with this method and absolute URL from now on. */
  on(method: string, url: string, responder: Responder): void;
}

function parseBody(raw: unknown): unknown {
  if (typeof raw !== "string") return raw;
  try {
    return JSON.parse(raw);
  } catch {
    return raw;
  }
}

function answerText(answer: { body?: unknown; text?: string }): string {
  if (answer.text !== undefined) return answer.text;
  return answer.body === undefined ? "" : JSON.stringify(answer.body);
}

export function installFakeHttp(): FakeHttp {
  const calls: HttpCall[] = [];
  const routes = new Map<string, Responder>();
  const unexpected: string[] = [];

  async function answer(call: HttpCall): Promise<FakeAnswer> {
    calls.push(call);
    const responder = routes.get(`${call.method} ${call.url}`);
    if (!responder) {
      unexpected.push(`${call.via} ${call.method} ${call.url}`);
      return { networkError: true };
    }
    return typeof responder === "function" ? responder(call) : responder;
  }

  /**
   * Settles with the answer, or fails as the transport does when the page
   * stops waiting first; either way the timer is gone afterwards.
   */
  function unlessAbandoned(
    call: HttpCall,
    signal: AbortSignal | undefined,
    timeoutMs: number,
    abandonedError: (reason: unknown) => unknown,
  ): Promise<FakeAnswer> {
    return new Promise<FakeAnswer>((resolve, reject) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const giveUp = (reason: unknown) => {
        call.abandoned = true;
        cleanUp();
        reject(abandonedError(reason));
      };
      const onAbort = () => giveUp(signal?.reason);
      const cleanUp = () => {
        clearTimeout(timer);
        signal?.removeEventListener("abort", onAbort);
      };
      if (signal?.aborted) return giveUp(signal.reason);
      signal?.addEventListener("abort", onAbort);
      if (timeoutMs > 0) timer = setTimeout(() => giveUp("timeout"), timeoutMs);
      answer(call).then(
        (result) => {
          if (call.abandoned) return;
          cleanUp();
          resolve(result);
        },
        (error: unknown) => {
          cleanUp();
          reject(error as Error);
        },
      );
    });
  }

  const fakeFetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const call: HttpCall = {
      via: "fetch",
      method: (init.method ?? "GET").toUpperCase(),
      url: String(input instanceof Request ? input.url : input),
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: parseBody(init.body ?? undefined),
    };
    // As in the web view: an aborted fetch rejects with the signal's reason.
    const result = await unlessAbandoned(call, init.signal ?? undefined, 0, (reason) => reason);
    if ("networkError" in result) throw new TypeError("Load failed");
    return new Response(answerText(result), { status: result.status });
  };

  const fakeAdapter: AxiosAdapter = async (config) => {
    const headers = AxiosHeaders.from(config.headers).toJSON();
    const call: HttpCall = {
      via: "apiClient",
      method: (config.method ?? "get").toUpperCase(),
      url: apiClient.getUri(config),
      headers: Object.fromEntries(
        Object.entries(headers).map(([name, value]) => [name.toLowerCase(), String(value)]),
      ),
      body: parseBody(config.data),
    };
    // The time limit and the abort signal end a request the way axios's own
    // transport ends it in the web view.
    const result = await unlessAbandoned(call, config.signal as AbortSignal | undefined, config.timeout ?? 0, (reason) =>
      reason === "timeout"
        ? new AxiosError(`timeout of ${config.timeout}ms exceeded`, AxiosError.ECONNABORTED, config)
        : new CanceledError(undefined, config),
    );
    if ("networkError" in result) {
      throw new AxiosError("Network Error", AxiosError.ERR_NETWORK, config);
    }
    const response: AxiosResponse = {
      data: answerText(result),
      status: result.status,
      statusText: "",
      headers: {},
      config,
      request: {},
    };
    if (config.validateStatus && !config.validateStatus(result.status)) {
      throw new AxiosError(
        `Request failed with status code ${result.status}`,
        AxiosError.ERR_BAD_RESPONSE,
        config,
        {},
        response,
      );
    }
    return response;
  };

  const originalAdapter = apiClient.defaults.adapter;
  apiClient.defaults.adapter = fakeAdapter;
  vi.stubGlobal("fetch", fakeFetch);
  onTestFinished(() => {
    apiClient.defaults.adapter = originalAdapter;
    vi.unstubAllGlobals();
    if (unexpected.length > 0) {
      throw new Error(`unexpected requests:\n${unexpected.join("\n")}`);
    }
  });

  return {
    calls,
    on(method, url, responder) {
      routes.set(`${method.toUpperCase()} ${url}`, responder);
    },
  };
}
