// Links of the client's own scheme, handed over by a later launch: sign-in
// hand-back, a profile, a title.
import { storeTokenPair } from "./storage";
import { setPage, setPageProps, type AppDispatch } from "./store";

/** The host's event for a deep link; its payload is a list of URL texts. */
export const DEEP_LINK_EVENT = "deep-link://new-url";

const SECRET_KEYS = new Set(["access", "refresh"]);

function decodeQueryPart(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, " "));
  } catch {
    return text;
  }
}

// Copies `text` with the value of every access/refresh pair replaced by "***";
// a pair ends at any character of `separators`.
function maskPairs(text: string, separators: RegExp): string {
  return text.replace(new RegExp(`([^${separators.source}=]*)=[^${separators.source}]*`, "g"), (pair, key: string) =>
    // Decoded, so that "acc%65ss" is masked as well as it is read.
    SECRET_KEYS.has(decodeQueryPart(key)) ? `${key}=***` : pair,
  );
}

/**
 * The link as it may be written to the console: the values of the keys
 * "access" and "refresh" become "***", in the query and in the fragment, as on
 * the host's own output line.
 */
export function maskDeepLink(link: string): string {
  const fragment = link.indexOf("#");
  const head = fragment < 0 ? link : link.slice(0, fragment);
  const query = head.indexOf("?");
  const masked = query < 0 ? head : `${head.slice(0, query + 1)}${maskPairs(head.slice(query + 1), /&/)}`;
  return fragment < 0 ? masked : `${masked}#${maskPairs(link.slice(fragment + 1), /&?#/)}`;
}

export interface DeepLinkActions {
  dispatch: AppDispatch;
  getUserInfo: () => void;
}

/** Routes one deep-link event's payload; the first matching word decides. */
export function handleDeepLink(payload: unknown, { dispatch, getUserInfo }: DeepLinkActions): void {
  const links = Array.isArray(payload) ? payload : [];
  console.log(
    "Deep link opened:",
    links.map((link) => (typeof link === "string" ? maskDeepLink(link) : link)),
  );

  const first: unknown = links[0];
  let url: URL;
  try {
    url = new URL(typeof first === "string" ? first : "");
  } catch (error) {
    console.error(error instanceof Error ? error.message : error);
    return;
  }
  const text = url.href.slice(0, url.href.length - url.hash.length);
  const query = url.searchParams;

  if (text.includes("auth")) {
    const access = query.get("access") ?? "";
    const refresh = query.get("refresh") ?? "";
    if (access && refresh) {
      storeTokenPair(access, refresh);
      getUserInfo();
    }
  } else if (text.includes("profile")) {
    dispatch(setPageProps({ username: query.get("username") ?? "" }));
    dispatch(setPage("profile"));
  } else if (text.includes("anime")) {
    dispatch(setPageProps({ id: Number(query.get("id") ?? 0) }));
    dispatch(setPage("anime"));
  }
}
