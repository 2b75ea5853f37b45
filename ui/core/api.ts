// The only HTTP client of the UI. Every request passes authorizeRequest, which
// adds the bearer token and renews the tokens first when the store calls for
// it. Nothing retries or signs out on a failed answer: each caller handles its
// own rejections.
import axios, { type InternalAxiosRequestConfig } from "axios";
import { API_BASE } from "./settings";
import {
  getAccessToken,
  getRefreshTime,
  getRefreshToken,
  storeAccessToken,
  storeTokenPair,
} from "./storage";

/**
 * How long a request may go without its answer before it fails. The web view
 * allows only a few connections per host, so a few requests that a stalled
 * service never answers would otherwise hold them all, and nothing would
 * reach that host again for the rest of the run.
 */
export const REQUEST_TIMEOUT_MS = 30_000;
/** The same for uploads, whose bytes take a while to move. */
export const UPLOAD_TIMEOUT_MS = 120_000;

export const apiClient = axios;
apiClient.defaults.baseURL = API_BASE;

/**
 * A plain request of the web view that gives up after `timeoutMs` without a
 * complete answer: reading the body counts, and giving up aborts the load,
 * which frees its connection.
 */
export async function fetchWithin<T>(
  url: string,
  init: RequestInit,
  read: (response: Response) => Promise<T>,
  timeoutMs: number = REQUEST_TIMEOUT_MS,
): Promise<T> {
  const controller = new AbortController();
  // Whatever `read` waits for, the limit ends the wait.
  const expired = new Promise<never>((_, reject) => {
    controller.signal.addEventListener("abort", () => reject(controller.signal.reason));
  });
  const timer = setTimeout(() => {
    controller.abort(new DOMException(`no answer within ${timeoutMs} ms: ${url}`, "TimeoutError"));
  }, timeoutMs);
  try {
    return await Promise.race([fetch(url, { ...init, signal: controller.signal }).then(read), expired]);
  } finally {
    clearTimeout(timer);
  }
}

/** A token call: a plain request of the web view, outside apiClient and its hook. */
async function postTokenCall(path: string, refreshToken: string): Promise<Record<string, unknown> | null> {
  const init = {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ refreshToken }),
  };
  return fetchWithin(API_BASE + path, init, async (response) => {
    if (response.status !== 200 && response.status !== 201) return null;
    const body: unknown = await response.json();
    return typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  });
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/**
 * Sets the bearer header and renews the tokens when they call for it: a
 * rotation when the pair's stored time is missing, an access renewal when the
 * access token is missing. Never fails: a renewal that cannot be made is
 * reported on the console and the request goes on with what it has.
 */
export async function authorizeRequest(
  config: InternalAxiosRequestConfig,
): Promise<InternalAxiosRequestConfig> {
  try {
    // Read once: both renewals act on the tokens as they were before either ran.
    const accessToken = getAccessToken();
    const refreshToken = getRefreshToken();
    const refreshTime = getRefreshTime();

    if (accessToken) config.headers.set("Authorization", `Bearer ${accessToken}`);

    if (refreshToken && !refreshTime) {
      const body = await postTokenCall("users/auth/refresh", refreshToken);
      const newAccess = nonEmptyText(body?.accessToken);
      const newRefresh = nonEmptyText(body?.refreshToken);
      if (newAccess && newRefresh) {
        storeTokenPair(newAccess, newRefresh);
        config.headers.set("Authorization", `Bearer ${newAccess}`);
      }
    }

    if (!accessToken && refreshToken) {
      const body = await postTokenCall("users/auth/access", refreshToken);
      const newAccess = nonEmptyText(body?.accessToken);
      if (newAccess) {
        storeAccessToken(newAccess);
        config.headers.set("Authorization", `Bearer ${newAccess}`);
      }
    }
  } catch (error) {
    console.error("Ошибка обновления токена:", error);
  }
  return config;
}

/** Gives a request without a time limit of its own the one that fits it: a form of files is an upload. */
function limitWaiting(config: InternalAxiosRequestConfig): InternalAxiosRequestConfig {
  if (!config.timeout) config.timeout = config.data instanceof FormData ? UPLOAD_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
  return config;
}

apiClient.interceptors.request.use(authorizeRequest);
apiClient.interceptors.request.use(limitWaiting);
