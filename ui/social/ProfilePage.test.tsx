import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { REQUEST_TIMEOUT_MS } from "../core/api";
import { Navigation } from "../core/Navigation";
import { forgetUploadedPictures } from "../core/uploadedPictures";
import type { UserInfo } from "../core/types";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp, type Responder } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { FriendshipButton } from "./FriendshipButton";
import { PROFILE_FAILED_TEXT, ProfilePage } from "./ProfilePage";
import { resizeImage } from "./resizeImage";
import { USERS_FILE } from "./userCache";

// jsdom decodes no pictures: the resize is replaced.
vi.mock("./resizeImage", () => ({ resizeImage: vi.fn() }));

const API = "https://127.0.0.1:47801/";
const MEDIA = "https://127.0.0.1:47803/";
const ME: UserInfo = { id: "me-1", username: "tester", level: 12 };
const SAKURA: UserInfo = { id: "u-1", username: "sakura", level: 31 };
const presenceUrl = (name: string) => `${API}events/presense?users=${encodeURIComponent(name)}`;

interface Setup {
  username?: string;
  cached?: UserInfo[];
  info?: Responder;
  status?: Responder;
  presence?: Responder;
}

function showProfile({ username = SAKURA.username, cached, info, status, presence }: Setup = {}) {
  const bridge = installFakeBridge();
  const files = bridge.serveFiles(cached ? { [USERS_FILE]: JSON.stringify(cached) } : {});
  const http = installFakeHttp();
  const segment = encodeURIComponent(username);
  http.on("GET", `${API}users/info/${segment}`, info ?? { status: 200, body: SAKURA });
  http.on("GET", `${API}users/friends/status/${segment}`, status ?? { status: 200, body: "none" });
  http.on("GET", presenceUrl(username), presence ?? { status: 200, body: [] });
  const rendered = renderWithProviders(<ProfilePage />, { preloadedState: { userInfo: ME, pageProps: { username } } });
  return { http, files, ...rendered };
}

/** A responder that answers only when the test lets it. */
function heldAnswer(answer: FakeAnswer) {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { responder: () => gate.then(() => answer), release };
}

const shownName = () => document.querySelector(".profile-avatar-block-info-username")?.textContent;
const level = () => document.querySelector(".profile-card-right")?.textContent;
const urls = (http: FakeHttp) => http.calls.map((call) => `${call.method} ${call.url}`);

describe("ProfilePage", () => {
  it("shows the own record with the pickers and the hint, no friendship button and no user request", async () => {
    const now = Math.floor(Date.now() / 1000);
    const { http } = showProfile({
      username: ME.username,
      presence: {
        status: 200,
        body: [{ username: ME.username, updated_at: now - 120, anime_title: "A", episode: 1, translation: "B", time: 1 }],
      },
    });
    await screen.findByText("онлайн");
    expect(shownName()).toBe("@testerarrow_left_altэто ваше имя пользователя");
    expect(screen.getByLabelText("Сменить баннер")).toHaveAttribute("accept", "image/png, image/jpeg, image/webp");
    expect(screen.getByLabelText("Сменить аватар")).toHaveAttribute("accept", "image/*");
    expect(screen.queryByRole("button")).toBeNull();
    expect(level()).toBe("12");
    expect(document.querySelector(".profile-banner-image")).toHaveAttribute("src", `${MEDIA}media/userbanner/tester`);
    expect(document.querySelector(".profile-avatar-avatar-image")).toHaveAttribute("src", `${MEDIA}media/user/tester/60`);
    expect(urls(http)).toEqual([`GET ${presenceUrl(ME.username)}`]);
  });

  it("shows another user from the cache at once, then the service's record, which replaces the cached one", async () => {
    const info = heldAnswer({ status: 200, body: SAKURA });
    const { files } = showProfile({ cached: [{ ...SAKURA, level: 30 }, ME], info: info.responder });
    await waitFor(() => expect(level()).toBe("30"));
    expect(shownName()).toBe("@sakura");
    expect(screen.queryByLabelText("Сменить аватар")).toBeNull();
    info.release();
    await waitFor(() => expect(level()).toBe("31"));
    await waitFor(() => expect(JSON.parse(files.get(USERS_FILE) ?? "[]")).toEqual([ME, SAKURA]));
    expect(await screen.findByRole("button", { name: "Добавить в друзья" })).toBeInTheDocument();
  });

  it("after a failed user request keeps a cached record shown, with no failure text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { http } = showProfile({ cached: [SAKURA], info: { status: 404 } });
    await waitFor(() => expect(urls(http)).toContain(`GET ${API}users/info/sakura`));
    await act(async () => {});
    expect(shownName()).toBe("@sakura");
    expect(screen.queryByText(PROFILE_FAILED_TEXT)).toBeNull();
  });

  // Without a cached record, every way the user request can fail ends the
  // spinner with the failure text.
  it.each<[string, Responder]>([
    ["an answer 404", { status: 404, body: { error: "Пользователь не найден" } }],
    ["an answer 500", { status: 500 }],
    ["a broken connection", { networkError: true }],
    ["a user record without a name", { status: 200, body: { id: "u-1", level: 3 } }],
    ["a user record whose name draws nothing", { status: 200, body: { id: "u-1", username: " \u200b ", level: 3 } }],
  ])("after %s without a cached record shows the failure text instead of the spinner", async (_what, info) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    showProfile({ info });
    expect(await screen.findByRole("alert")).toHaveTextContent(PROFILE_FAILED_TEXT);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(shownName()).toBeUndefined();
  });

  it("shows the failure text once the user request has had no answer for the request time limit", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      vi.spyOn(console, "error").mockImplementation(() => {});
      const { http } = showProfile({ info: () => new Promise<FakeAnswer>(() => {}) });
      await waitFor(() => expect(urls(http)).toContain(`GET ${API}users/info/sakura`));
      await act(async () => vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1000));
      expect(screen.getByRole("progressbar")).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTimeAsync(1000));
      expect(await screen.findByRole("alert")).toHaveTextContent(PROFILE_FAILED_TEXT);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows the spinner, not the failure text, while the user request is out", async () => {
    const info = heldAnswer({ status: 404 });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { http } = showProfile({ info: info.responder });
    await waitFor(() => expect(urls(http)).toContain(`GET ${API}users/info/sakura`));
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    expect(screen.queryByText(PROFILE_FAILED_TEXT)).toBeNull();
    info.release();
    expect(await screen.findByText(PROFILE_FAILED_TEXT)).toBeInTheDocument();
  });

  it("percent-encodes a hostile name as one segment everywhere it goes", async () => {
    const name = "../users/me?x=1#";
    const { http } = showProfile({ username: name, info: { status: 200, body: { id: "u-9", username: name, level: 1 } } });
    await screen.findByRole("button", { name: "Добавить в друзья" });
    const segment = "..%2Fusers%2Fme%3Fx%3D1%23";
    expect(urls(http).sort()).toEqual(
      [
        `GET ${API}users/info/${segment}`,
        `GET ${API}users/friends/status/${segment}`,
        `GET ${API}events/presense?users=${segment}`,
      ].sort(),
    );
    expect(document.querySelector(".profile-avatar-avatar-image")).toHaveAttribute("src", `${MEDIA}media/user/${segment}/60`);
    expect(document.querySelector(".profile-banner-image")).toHaveAttribute("src", `${MEDIA}media/userbanner/${segment}`);
  });

  it("asks for the presence again at the next change of the user record after a failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let presenceCalls = 0;
    const info = heldAnswer({ status: 200, body: SAKURA });
    const { http } = showProfile({
      cached: [{ ...SAKURA, level: 30 }],
      info: info.responder,
      presence: () => (++presenceCalls === 1 ? { status: 500 } : { status: 200, body: [] }),
    });
    await waitFor(() => expect(presenceCalls).toBe(1));
    await act(async () => {});
    info.release();
    await waitFor(() => expect(level()).toBe("31"));
    await waitFor(() => expect(presenceCalls).toBe(2));
    expect(urls(http).filter((url) => url.includes("presense"))).toHaveLength(2);
  });

  // A deep link can name nobody, or a name of nothing but spaces and
  // zero-width characters: there is no profile to wait for.
  it.each<[string, { username?: string }]>([
    ["without a user name", {}],
    ["with an empty user name", { username: "" }],
    ["with a name of spaces", { username: "   " }],
    ["with a name of zero-width characters", { username: "\u200b\u2060\ufeff" }],
  ])("shows the failure text %s and sends nothing", async (_what, pageProps) => {
    installFakeBridge();
    const http = installFakeHttp();
    renderWithProviders(<ProfilePage />, { preloadedState: { userInfo: ME, pageProps } });
    expect(await screen.findByRole("alert")).toHaveTextContent(PROFILE_FAILED_TEXT);
    expect(screen.queryByRole("progressbar")).toBeNull();
    await act(async () => {});
    expect(http.calls).toEqual([]);
  });
});

describe("FriendshipButton", () => {
  const statusUrl = `${API}users/friends/status/sakura`;
  const requestUrl = `${API}users/friends/requests/sakura`;
  const friendUrl = `${API}users/friends/sakura`;

  function mountButton(status: Responder) {
    const http = installFakeHttp();
    http.on("GET", statusUrl, status);
    renderWithProviders(<FriendshipButton data={SAKURA} />);
    return http;
  }

  it.each<[string, string, string | null, string]>([
    ["none", "Добавить в друзья", `PUT ${requestUrl}`, "Заявка отправлена"],
    ["received", "Предлагает подружиться", `PUT ${requestUrl}`, "Удалить из друзей"],
    ["friend", "Удалить из друзей", `DELETE ${friendUrl}`, "Добавить в друзья"],
    ["sended", "Заявка отправлена", null, "Заявка отправлена"],
    ["blocked", "", null, ""],
  ])("status %j: %j, a click sends %s and leads to %j", async (status, label, call, after) => {
    const http = mountButton({ status: 200, body: status });
    const request = heldAnswer({ status: 200, body: {} });
    http.on("PUT", requestUrl, request.responder);
    http.on("DELETE", friendUrl, request.responder);
    const button = await screen.findByRole("button");
    expect(button.textContent).toBe(label);
    fireEvent.click(button);
    if (call) expect(screen.getByRole("progressbar")).toBeInTheDocument();
    request.release();
    await waitFor(() => expect(screen.getByRole("button").textContent).toBe(after));
    expect(urls(http).slice(1)).toEqual(call ? [call] : []);
  });

  it.each([
    ["none", "PUT", requestUrl, "Добавить в друзья"],
    ["friend", "DELETE", friendUrl, "Удалить из друзей"],
  ])("shows the old label again when the change fails (status %j)", async (status, method, url, label) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const http = mountButton({ status: 200, body: status });
    http.on(method, url, { status: 500 });
    fireEvent.click(await screen.findByRole("button", { name: label }));
    await waitFor(() => expect(screen.getByRole("button").textContent).toBe(label));
    expect(urls(http)).toEqual([`GET ${statusUrl}`, `${method} ${url}`]);
  });

  it("stays a spinner when the status cannot be read", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const http = mountButton({ status: 500 });
    await waitFor(() => expect(http.calls).toHaveLength(1));
    await act(async () => {});
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("the own profile's pictures", () => {
  afterEach(() => forgetUploadedPictures());

  function choose(label: string, file: File) {
    const input = screen.getByLabelText(label);
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    fireEvent.change(input);
  }

  it.each<[string, "avatar" | "banner", string, string]>([
    ["avatar", "avatar", "Сменить аватар", ".profile-avatar-avatar-image"],
    ["banner", "banner", "Сменить баннер", ".profile-banner-image"],
  ])("a new %s shows a spinner while it is sent, then stays shown after the profile is reopened", async (_what, kind, label, image) => {
    vi.mocked(resizeImage).mockResolvedValue(new Blob(["resized"], { type: "image/png" }));
    const first = showProfile({ username: ME.username });
    const upload = heldAnswer({ status: 200, body: { status: "ok" } });
    first.http.on("POST", `${API}media/a/upload/${kind}`, upload.responder);
    await screen.findByLabelText(label);

    choose(label, new File(["picture"], "picture.png", { type: "image/png" }));
    expect(await screen.findByRole("progressbar")).toBeInTheDocument();
    expect(screen.getByLabelText(label)).toBeDisabled();
    upload.release();
    await screen.findByText(/будет обновлен в скором времени/);
    expect(screen.queryByRole("progressbar")).toBeNull();
    const shown = document.querySelector(image)?.getAttribute("src");
    expect(shown).toMatch(/^data:image\/png;base64,/);
    first.unmount();

    showProfile({ username: ME.username });
    await screen.findByLabelText(label);
    expect(document.querySelector(image)?.getAttribute("src")).toBe(shown);
    if (kind === "avatar") {
      renderWithProviders(<Navigation />, { preloadedState: { userInfo: ME } });
      expect(document.querySelector(".nav-user-avatar")?.getAttribute("src")).toBe(shown);
    }
  });

  it("ends a failed upload's spinner with the failure text and keeps the old picture", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { http } = showProfile({ username: ME.username });
    http.on("POST", `${API}media/a/upload/banner`, { status: 504 });
    await screen.findByLabelText("Сменить баннер");
    choose("Сменить баннер", new File(["picture"], "b.png", { type: "image/png" }));
    await screen.findByText("Произошла ошибка");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByLabelText("Сменить баннер")).toBeEnabled();
    expect(document.querySelector(".profile-banner-image")).toHaveAttribute("src", `${MEDIA}media/userbanner/tester`);
  });

  it.each([".profile-banner-image", ".profile-avatar-avatar-image"])(
    "%s that fails to load becomes a dark fill, not a broken picture",
    async (image) => {
      showProfile({ username: ME.username });
      await screen.findByLabelText("Сменить баннер");
      const element = document.querySelector(image) as HTMLImageElement;
      fireEvent.error(element);
      expect(element).toHaveClass("picture-blank");
      expect(element.getAttribute("src")).toMatch(/^data:image\/gif/);
    },
  );
});
