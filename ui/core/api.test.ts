import { AxiosError, isAxiosError } from "axios";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { apiClient, fetchWithin, REQUEST_TIMEOUT_MS, UPLOAD_TIMEOUT_MS } from "./api";
import { INTERNET_INFO_URL, loadInternetInfo } from "./session";
import { API_BASE, SOURCES_API_BASE } from "./settings";

const NOW = 1_700_000_000_000;
const ROTATION = `${API_BASE}users/auth/refresh`;
const RENEWAL = `${API_BASE}users/auth/access`;

let http: FakeHttp;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  installFakeBridge().serveFiles();
  http = installFakeHttp();
  http.on("GET", `${API_BASE}users/me`, { status: 200, body: { id: "a-1", username: "neko", level: 2 } });
  vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(Date, "now").mockReturnValue(NOW);
});

type Tokens = { access: string | null; refresh: string | null; refreshTime: string | null };

function storeTokens(tokens: Partial<Tokens>) {
  for (const [name, value] of Object.entries(tokens)) {
    if (value !== null && value !== undefined) localStorage.setItem(name, value);
  }
}

function storedTokens(): Tokens {
  return {
    access: localStorage.getItem("access"),
    refresh: localStorage.getItem("refresh"),
    refreshTime: localStorage.getItem("refreshTime"),
  };
}

interface Row {
  case: string;
  tokens: Partial<Tokens>;
  rotation?: FakeAnswer;
  renewal?: FakeAnswer;
  /** The requests in the order they went out: method, URL and body. */
  sent: [string, string, unknown][];
  authorization: string | undefined;
  stored: Tokens;
  failureLogged?: boolean;
}

const ME: [string, string, unknown] = ["GET", `${API_BASE}users/me`, undefined];
const rotationCall = (refreshToken: string): [string, string, unknown] => ["POST", ROTATION, { refreshToken }];
const renewalCall = (refreshToken: string): [string, string, unknown] => ["POST", RENEWAL, { refreshToken }];
const pair = { status: 200, body: { accessToken: "a-2", refreshToken: "r-2" } };

const rows: Row[] = [
  {
    case: "no tokens at all: no header, no token call",
    tokens: {},
    sent: [ME],
    authorization: undefined,
    stored: { access: null, refresh: null, refreshTime: null },
  },
  {
    case: "signed out (empty texts): no header, no token call",
    tokens: { access: "", refresh: "", refreshTime: "" },
    sent: [ME],
    authorization: undefined,
    stored: { access: "", refresh: "", refreshTime: "" },
  },
  {
    case: "a complete set: only the bearer header",
    tokens: { access: "a-1", refresh: "r-1", refreshTime: "111" },
    sent: [ME],
    authorization: "Bearer a-1",
    stored: { access: "a-1", refresh: "r-1", refreshTime: "111" },
  },
  {
    case: "an access token without a refresh token: only the bearer header",
    tokens: { access: "a-1" },
    sent: [ME],
    authorization: "Bearer a-1",
    stored: { access: "a-1", refresh: null, refreshTime: null },
  },
  {
    case: "no rotation time: a successful rotation stores the pair and carries the new token",
    tokens: { access: "a-1", refresh: "r-1" },
    rotation: pair,
    sent: [rotationCall("r-1"), ME],
    authorization: "Bearer a-2",
    stored: { access: "a-2", refresh: "r-2", refreshTime: String(NOW) },
  },
  {
    case: "no rotation time: a rotation answered 201 counts too",
    tokens: { access: "a-1", refresh: "r-1", refreshTime: "" },
    rotation: { status: 201, body: { accessToken: "a-2", refreshToken: "r-2" } },
    sent: [rotationCall("r-1"), ME],
    authorization: "Bearer a-2",
    stored: { access: "a-2", refresh: "r-2", refreshTime: String(NOW) },
  },
  {
    case: "no rotation time: a refused rotation keeps the old token",
    tokens: { access: "a-1", refresh: "r-1" },
    rotation: { status: 401, body: { accessToken: "a-2", refreshToken: "r-2" } },
    sent: [rotationCall("r-1"), ME],
    authorization: "Bearer a-1",
    stored: { access: "a-1", refresh: "r-1", refreshTime: null },
  },
  {
    case: "a rotation body without refreshToken stores nothing",
    tokens: { access: "a-1", refresh: "r-1" },
    rotation: { status: 200, body: { accessToken: "a-2" } },
    sent: [rotationCall("r-1"), ME],
    authorization: "Bearer a-1",
    stored: { access: "a-1", refresh: "r-1", refreshTime: null },
  },
  {
    case: "a rotation body with an empty accessToken stores nothing",
    tokens: { access: "a-1", refresh: "r-1" },
    rotation: { status: 200, body: { accessToken: "", refreshToken: "r-2" } },
    sent: [rotationCall("r-1"), ME],
    authorization: "Bearer a-1",
    stored: { access: "a-1", refresh: "r-1", refreshTime: null },
  },
  {
    case: "no access token: a successful renewal stores it alone and carries it",
    tokens: { refresh: "r-1", refreshTime: "111" },
    renewal: { status: 200, body: { accessToken: "a-2" } },
    sent: [renewalCall("r-1"), ME],
    authorization: "Bearer a-2",
    stored: { access: "a-2", refresh: "r-1", refreshTime: "111" },
  },
  {
    case: "no access token: a refused renewal sends the request without a header",
    tokens: { access: "", refresh: "r-1", refreshTime: "111" },
    renewal: { status: 403, body: { accessToken: "a-2" } },
    sent: [renewalCall("r-1"), ME],
    authorization: undefined,
    stored: { access: "", refresh: "r-1", refreshTime: "111" },
  },
  {
    case: "refresh only: rotation, then renewal with the same refresh token",
    tokens: { refresh: "r-1" },
    rotation: pair,
    renewal: { status: 200, body: { accessToken: "a-3" } },
    sent: [rotationCall("r-1"), renewalCall("r-1"), ME],
    authorization: "Bearer a-3",
    stored: { access: "a-3", refresh: "r-2", refreshTime: String(NOW) },
  },
  {
    case: "refresh only: the rotation's token stays when the renewal is refused",
    tokens: { refresh: "r-1" },
    rotation: pair,
    renewal: { status: 401 },
    sent: [rotationCall("r-1"), renewalCall("r-1"), ME],
    authorization: "Bearer a-2",
    stored: { access: "a-2", refresh: "r-2", refreshTime: String(NOW) },
  },
  {
    case: "refresh only: a refused rotation still leads to the renewal",
    tokens: { refresh: "r-1" },
    rotation: { status: 500 },
    renewal: { status: 201, body: { accessToken: "a-3" } },
    sent: [rotationCall("r-1"), renewalCall("r-1"), ME],
    authorization: "Bearer a-3",
    stored: { access: "a-3", refresh: "r-1", refreshTime: null },
  },
  {
    case: "refresh only: an unreachable rotation is logged and skips the renewal",
    tokens: { refresh: "r-1" },
    rotation: { networkError: true },
    sent: [rotationCall("r-1"), ME],
    authorization: undefined,
    stored: { access: null, refresh: "r-1", refreshTime: null },
    failureLogged: true,
  },
  {
    case: "refresh only: a rotation answer that is not JSON is logged and skips the renewal",
    tokens: { refresh: "r-1" },
    rotation: { status: 200, text: "<html>bad gateway</html>" },
    sent: [rotationCall("r-1"), ME],
    authorization: undefined,
    stored: { access: null, refresh: "r-1", refreshTime: null },
    failureLogged: true,
  },
  {
    case: "a rotation answered without a body is logged and the old token stays",
    tokens: { access: "a-1", refresh: "r-1" },
    rotation: { status: 200, text: "" },
    sent: [rotationCall("r-1"), ME],
    authorization: "Bearer a-1",
    stored: { access: "a-1", refresh: "r-1", refreshTime: null },
    failureLogged: true,
  },
];

describe("authorizeRequest", () => {
  test.each(rows)("$case", async (row) => {
    storeTokens(row.tokens);
    if (row.rotation) http.on("POST", ROTATION, row.rotation);
    if (row.renewal) http.on("POST", RENEWAL, row.renewal);

    const response = await apiClient.get("users/me");

    expect(response.status).toBe(200);
    expect(http.calls.map((call) => [call.method, call.url, call.body])).toEqual(row.sent);
    // Token calls are plain requests of the web view: JSON, no bearer.
    for (const call of http.calls.slice(0, -1)) {
      expect(call.via).toBe("fetch");
      expect(call.headers).toEqual({ "content-type": "application/json" });
    }
    const request = http.calls[http.calls.length - 1];
    expect(request.via).toBe("apiClient");
    expect(request.headers.authorization).toBe(row.authorization);
    expect(storedTokens()).toEqual(row.stored);
    if (row.failureLogged) {
      expect(error).toHaveBeenCalledWith("Ошибка обновления токена:", expect.anything());
    } else {
      expect(error).not.toHaveBeenCalled();
    }
  });

  test("requests started together each renew on their own; the last answer stays", async () => {
    storeTokens({ refresh: "r-1", refreshTime: "111" });
    let n = 0;
    http.on("POST", RENEWAL, () => ({ status: 200, body: { accessToken: `a-${++n}` } }));

    const [first, second] = await Promise.all([apiClient.get("users/me"), apiClient.get("users/me")]);

    expect(http.calls.filter((call) => call.url === RENEWAL)).toHaveLength(2);
    expect([first.config.headers.Authorization, second.config.headers.Authorization]).toEqual(["Bearer a-1", "Bearer a-2"]);
    expect(localStorage.getItem("access")).toBe("a-2");
  });
});

describe("apiClient", () => {
  test("sends a request to the second API host unchanged, with the same bearer", async () => {
    storeTokens({ access: "a-1", refresh: "r-1", refreshTime: "111" });
    http.on("GET", `${SOURCES_API_BASE}videos/sources/?id=3`, { status: 200, body: [] });

    await apiClient.get(`${SOURCES_API_BASE}videos/sources/?id=3`);

    expect(http.calls.map((call) => [call.url, call.headers.authorization])).toEqual([
      [`${SOURCES_API_BASE}videos/sources/?id=3`, "Bearer a-1"],
    ]);
  });

  test("sends a record body as JSON and parses a JSON answer", async () => {
    http.on("POST", `${API_BASE}app2/auth/login`, { status: 200, body: { accessToken: "a", refreshToken: "r" } });

    const response = await apiClient.post("app2/auth/login", { username: "neko", password: "пароль" });

    expect(response.data).toEqual({ accessToken: "a", refreshToken: "r" });
    expect(http.calls[0].headers["content-type"]).toMatch(/^application\/json/);
    expect(http.calls[0].body).toEqual({ username: "neko", password: "пароль" });
  });

  test("rejects a status outside 2xx with the response, once, and without signing out", async () => {
    storeTokens({ access: "a-1", refresh: "r-1", refreshTime: "111" });
    http.on("GET", `${API_BASE}users/me`, { status: 403, body: { message: "forbidden" } });

    const rejection = await apiClient.get("users/me").catch((reason: unknown) => reason);

    expect(isAxiosError(rejection) && rejection.response?.status).toBe(403);
    expect(http.calls).toHaveLength(1);
    expect(storedTokens()).toEqual({ access: "a-1", refresh: "r-1", refreshTime: "111" });
  });
});

describe("time limits", () => {
  const never = () => new Promise<FakeAnswer>(() => {});
  const UPLOAD = `${API_BASE}media/a/upload/avatar`;
  const SOURCES = `${SOURCES_API_BASE}videos/sources/3/1`;
  const form = () => {
    const data = new FormData();
    data.append("file", new Blob(["png"], { type: "image/png" }), "a.png");
    return data;
  };

  /** Settles the promise's outcome into a value the test can look at without awaiting it. */
  function outcome<T>(promise: Promise<T>) {
    const seen: { settled: boolean; value?: T; error?: unknown } = { settled: false };
    promise.then(
      (value) => Object.assign(seen, { settled: true, value }),
      (error: unknown) => Object.assign(seen, { settled: true, error }),
    );
    return seen;
  }

  test("the limits are 30 s for a request and 2 min for an upload", () => {
    expect([REQUEST_TIMEOUT_MS, UPLOAD_TIMEOUT_MS]).toEqual([30_000, 120_000]);
  });

  test.each([
    { case: "a request to the API host", method: "GET", url: `${API_BASE}users/me`, send: () => apiClient.get("users/me"), limit: 30_000 },
    { case: "a source lookup on the second host", method: "GET", url: SOURCES, send: () => apiClient.get(SOURCES), limit: 30_000 },
    { case: "a record body", method: "POST", url: `${API_BASE}episodes/saves/save`, send: () => apiClient.post("episodes/saves/save", { time: 1 }), limit: 30_000 },
    { case: "an upload of a file form", method: "POST", url: UPLOAD, send: () => apiClient.post("media/a/upload/avatar", form()), limit: 120_000 },
    { case: "a request with a limit of its own", method: "GET", url: `${API_BASE}users/me`, send: () => apiClient.get("users/me", { timeout: 5000 }), limit: 5000 },
  ])("$case without an answer fails after $limit ms and lets go of the request", async ({ method, url, send, limit }) => {
    vi.useFakeTimers();
    storeTokens({ access: "a-1", refresh: "r-1", refreshTime: "111" });
    http.on(method, url, never);

    const seen = outcome(send());
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(seen.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);

    expect(seen.error).toBeInstanceOf(AxiosError);
    expect((seen.error as AxiosError).code).toBe(AxiosError.ECONNABORTED);
    expect(http.calls.map((call) => [call.url, call.abandoned])).toEqual([[url, true]]);
  });

  test("an answer in time clears the limit: nothing fails later", async () => {
    vi.useFakeTimers();
    const seen = outcome(apiClient.get("users/me"));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS * 2);
    expect(seen.value?.status).toBe(200);
    expect(http.calls[0].abandoned).toBeUndefined();
  });

  test.each([
    { case: "a rotation", tokens: { access: "a-1", refresh: "r-1" }, stalled: ROTATION, authorization: "Bearer a-1" },
    { case: "a renewal", tokens: { refresh: "r-1", refreshTime: "111" }, stalled: RENEWAL, authorization: undefined },
  ])("$case without an answer is given up after 30 s; the request goes on with what it has", async (row) => {
    vi.useFakeTimers();
    storeTokens(row.tokens);
    http.on("POST", row.stalled, never);

    const seen = outcome(apiClient.get("users/me"));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(http.calls.map((call) => call.url)).toEqual([row.stalled]);
    await vi.advanceTimersByTimeAsync(1);

    expect(seen.value?.status).toBe(200);
    expect(http.calls.map((call) => [call.url, call.abandoned])).toEqual([
      [row.stalled, true],
      [`${API_BASE}users/me`, undefined],
    ]);
    expect(http.calls[1].headers.authorization).toBe(row.authorization);
    expect(error).toHaveBeenCalledWith("Ошибка обновления токена:", expect.objectContaining({ name: "TimeoutError" }));
  });

  test("the connection information without an answer is given up after 30 s, and nothing is stored", async () => {
    vi.useFakeTimers();
    http.on("GET", INTERNET_INFO_URL, never);
    const dispatch = vi.fn();

    const seen = outcome(loadInternetInfo(dispatch));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1);
    expect(seen.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);

    expect(seen.settled).toBe(true);
    expect(http.calls.map((call) => [call.via, call.abandoned])).toEqual([["fetch", true]]);
    expect(dispatch).not.toHaveBeenCalled();
  });

  test("fetchWithin counts reading the body: a body that never ends fails at the limit", async () => {
    vi.useFakeTimers();
    http.on("GET", `${API_BASE}slow`, { status: 200, body: {} });
    const seen = outcome(fetchWithin(`${API_BASE}slow`, {}, () => new Promise<never>(() => {}), 1000));
    await vi.advanceTimersByTimeAsync(999);
    expect(seen.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen.error).toMatchObject({ name: "TimeoutError" });
  });
});
