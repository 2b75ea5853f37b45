import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { handleDeepLink, maskDeepLink } from "./deepLink";
import {
  makeStore,
  selectCurrentPage,
  selectCurrentPageLoading,
  selectPageProps,
  type AppStore,
} from "./store";

const NOW = 1_700_000_000_000;

let store: AppStore;
let getUserInfo: ReturnType<typeof vi.fn<() => void>>;
let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  installFakeBridge().serveFiles();
  store = makeStore();
  getUserInfo = vi.fn<() => void>();
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(Date, "now").mockReturnValue(NOW);
});

const tokens = () => ({
  access: localStorage.getItem("access"),
  refresh: localStorage.getItem("refresh"),
  refreshTime: localStorage.getItem("refreshTime"),
});
const NO_TOKENS = { access: null, refresh: null, refreshTime: null };

interface Row {
  case: string;
  payload: unknown;
  tokens: ReturnType<typeof tokens>;
  signsIn: boolean;
  /** The page switch started, with its parameters; undefined: none. */
  opens?: { page: string; props: unknown };
  invalid?: boolean;
}

const rows: Row[] = [
  {
    case: "a sign-in with both tokens stores the pair and loads the user",
    payload: ["vmra://auth?access=a-9&refresh=r-9"],
    tokens: { access: "a-9", refresh: "r-9", refreshTime: String(NOW) },
    signsIn: true,
  },
  {
    case: "a sign-in with only the access token does nothing",
    payload: ["vmra://auth?access=a-9"],
    tokens: NO_TOKENS,
    signsIn: false,
  },
  {
    case: "a sign-in with only the refresh token does nothing",
    payload: ["vmra://auth?refresh=r-9"],
    tokens: NO_TOKENS,
    signsIn: false,
  },
  {
    case: "a link with both auth and profile is a sign-in",
    payload: ["vmra://auth/profile?access=a-9&refresh=r-9&username=neko"],
    tokens: { access: "a-9", refresh: "r-9", refreshTime: String(NOW) },
    signsIn: true,
  },
  {
    case: "a profile whose name holds auth opens nothing",
    payload: ["vmra://profile?username=author"],
    tokens: NO_TOKENS,
    signsIn: false,
  },
  {
    case: "a profile opens that user's profile",
    payload: ["vmra://profile?username=kitsune"],
    tokens: NO_TOKENS,
    signsIn: false,
    opens: { page: "profile", props: { username: "kitsune" } },
  },
  {
    case: "a profile without a name opens the profile of the empty name",
    payload: ["vmra://profile"],
    tokens: NO_TOKENS,
    signsIn: false,
    opens: { page: "profile", props: { username: "" } },
  },
  {
    case: "a title opens the anime page with its id as a number",
    payload: ["vmra://anime?id=42"],
    tokens: NO_TOKENS,
    signsIn: false,
    opens: { page: "anime", props: { id: 42 } },
  },
  {
    case: "a title without an id opens the anime page with id 0",
    payload: ["vmra://anime"],
    tokens: NO_TOKENS,
    signsIn: false,
    opens: { page: "anime", props: { id: 0 } },
  },
  {
    case: "only the first link of the list counts",
    payload: ["vmra://anime?id=1", "vmra://profile?username=neko"],
    tokens: NO_TOKENS,
    signsIn: false,
    opens: { page: "anime", props: { id: 1 } },
  },
  {
    case: "a link with none of the words is ignored",
    payload: ["vmra://settings?x=1"],
    tokens: NO_TOKENS,
    signsIn: false,
  },
  {
    case: "a text that is not a URL ends the handling",
    payload: ["not a url with auth and anime"],
    tokens: NO_TOKENS,
    signsIn: false,
    invalid: true,
  },
  { case: "an empty list is not a URL", payload: [], tokens: NO_TOKENS, signsIn: false, invalid: true },
];

describe("handleDeepLink", () => {
  test.each(rows)("$case", (row) => {
    handleDeepLink(row.payload, { dispatch: store.dispatch, getUserInfo });

    expect(tokens()).toEqual(row.tokens);
    expect(getUserInfo).toHaveBeenCalledTimes(row.signsIn ? 1 : 0);
    const state = store.getState();
    if (row.opens) {
      expect(selectCurrentPage(state)).toBe("loading");
      expect(selectCurrentPageLoading(state)).toBe(row.opens.page);
      expect(selectPageProps(state)).toEqual(row.opens.props);
    } else {
      expect(selectCurrentPage(state)).toBe("index");
      expect(selectPageProps(state)).toEqual({});
    }
    expect(error).toHaveBeenCalledTimes(row.invalid ? 1 : 0);
  });

  test("the console line shows the link with its token values masked", () => {
    handleDeepLink(["vmra://auth?access=SECRET-A&refresh=SECRET-R&next=anime"], {
      dispatch: store.dispatch,
      getUserInfo,
    });
    expect(log).toHaveBeenCalledWith("Deep link opened:", ["vmra://auth?access=***&refresh=***&next=anime"]);
    expect(JSON.stringify(log.mock.calls)).not.toContain("SECRET");
    // The handling itself uses the real values.
    expect(localStorage.getItem("access")).toBe("SECRET-A");
  });
});

describe("maskDeepLink", () => {
  test.each([
    ["vmra://auth?access=a&refresh=r", "vmra://auth?access=***&refresh=***"],
    ["vmra://auth?refresh=r&x=1&access=a#frag", "vmra://auth?refresh=***&x=1&access=***#frag"],
    ["vmra://auth?acc%65ss=a&refresh=", "vmra://auth?acc%65ss=***&refresh=***"],
    ["vmra://auth?access", "vmra://auth?access"],
    ["vmra://profile?username=access", "vmra://profile?username=access"],
    ["vmra://anime", "vmra://anime"],
    ["vmra://auth#access=a&refr%65sh=r", "vmra://auth#access=***&refr%65sh=***"],
    ["vmra://auth#/done?access=a&x=1", "vmra://auth#/done?access=***&x=1"],
    ["vmra://auth?x=1#frag?refresh=r", "vmra://auth?x=1#frag?refresh=***"],
  ])("%s is logged as %s", (link, masked) => {
    expect(maskDeepLink(link)).toBe(masked);
  });
});
