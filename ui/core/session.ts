// Who is signed in: the user record (cached in a host file, then fresh from
// the service), the connection information, and signing out.
import { isAxiosError } from "axios";
import { apiClient } from "./api";
import { describeRequestError } from "./errors";
import { API_BASE } from "./settings";
import { readInternetInfo, readUser } from "./readers";
import { clearTokens, readJson, writeJson } from "./storage";
import { setInternetInfo, setUserInfo, type AppDispatch } from "./store";

/** The host file holding the last answer of "users/me". */
export const USER_INFO_FILE = "userinfo.json";

/** The connection-information request: on the API host, outside the API client. */
export const INTERNET_INFO_URL = new URL("/i", API_BASE).href;

/** Empties the three token keys, then forgets the user; the user file stays. */
export function signOut(dispatch: AppDispatch): void {
  clearTokens();
  dispatch(setUserInfo(null));
}

/**
 * Fetches the client's connection as the service sees it: a plain request
 * without the bearer token; only a 2xx answer is kept, failures are ignored.
 */
export async function loadInternetInfo(dispatch: AppDispatch): Promise<void> {
  try {
    const response = await fetch(INTERNET_INFO_URL);
    if (!response.ok) return;
    const info = readInternetInfo(await response.json());
    if (info) dispatch(setInternetInfo(info));
  } catch {
    // Nothing of this is shown or retried.
  }
}

/**
 * Shows the cached user at once, then asks the service for the current
 * record without waiting for it; a 403 signs out. Never rejects.
 */
export async function getUserInfo(dispatch: AppDispatch): Promise<void> {
  const cached = await readJson<unknown>(USER_INFO_FILE).catch(() => null);
  dispatch(setUserInfo(readUser(cached) ?? null));

  apiClient.get<unknown>("users/me").then(
    (response) => {
      const user = readUser(response.data);
      // An answer that is no user record would sign the window out; it counts as a failed request.
      if (!user) {
        console.error("users/me: the answer is no user record");
        return;
      }
      dispatch(setUserInfo(user));
      void writeJson(USER_INFO_FILE, user);
    },
    (error: unknown) => {
      if (isAxiosError(error) && error.response?.status === 403) {
        signOut(dispatch);
        return;
      }
      console.error("users/me:", describeRequestError(error));
    },
  );
  // Sent alongside, not after: it needs no token.
  void loadInternetInfo(dispatch);
}
