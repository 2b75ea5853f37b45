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

export const REQUEST_TIMEOUT_MS = 30_000;
export const UPLOAD_TIMEOUT_MS = 120_000;

export const apiClient = axios;
apiClient.defaults.baseURL = API_BASE;

/** A token call: a plain request of the web view, outside apiClient and its hook. */
async function postTokenCall(path: string, refreshToken: string): Promise<Record<string, unknown> | null> {
  const response = await fetch(API_BASE + path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ refreshToken }),
  });
  if (response.status !== 200 && response.status !== 201) return null;
  const body: unknown = await response.json();
  return typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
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

apiClient.interceptors.request.use(authorizeRequest);
