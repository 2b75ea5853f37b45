import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeAnswer, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { AuthPage, cleanEmailCode } from "./AuthPage";
import { API_BASE, WEBSITE_BASE } from "./settings";

const LOGIN = `${API_BASE}app2/auth/login`;
const SEND_CODE = `${API_BASE}app2/auth/email/send`;
const CODE_LOGIN = `${API_BASE}app2/auth/email/login`;
const ERROR_TEXT = "Ошибка авторизации. Проверьте данные";
const NOW = 1_700_000_000_000;

let bridge: FakeBridge;
let http: FakeHttp;
let getUserInfo: ReturnType<typeof vi.fn<() => void>>;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.serveFiles();
  http = installFakeHttp();
  getUserInfo = vi.fn<() => void>();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(Date, "now").mockReturnValue(NOW);
  delete window.__velmoraOs;
});

function renderAuth() {
  return { user: userEvent.setup(), ...renderWithProviders(<AuthPage getUserInfo={getUserInfo} />) };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name });
const errorShown = () => screen.queryByText(ERROR_TEXT);
const spinner = () => screen.queryByRole("progressbar");
const sent = (url: string) => http.calls.filter((call) => call.url === url).map((call) => call.body);
const tokens = () => [localStorage.getItem("access"), localStorage.getItem("refresh"), localStorage.getItem("refreshTime")];

/** An answer that arrives only when the test says so. */
function held(url: string) {
  const answers: ((value: FakeAnswer) => void)[] = [];
  http.on("POST", url, () => new Promise<FakeAnswer>((resolve) => answers.push(resolve)));
  return (value: FakeAnswer) => act(async () => answers.shift()?.(value));
}

describe("modes", () => {
  test("on Linux the screen opens with the password form", () => {
    window.__velmoraOs = { type: "linux", arch: "x86_64", family: "unix" };
    renderAuth();
    expect(field("Имя пользователя")).toHaveAttribute("name", "username");
    expect(field("Пароль")).toHaveAttribute("type", "password");
    expect(field("Пароль")).toHaveAttribute("placeholder", "Пароль");
    expect(screen.queryByRole("button", { name: "Авторизоваться через браузер" })).not.toBeInTheDocument();
  });

  test("on Windows it opens with the browser sign-in, which opens the site's page", async () => {
    window.__velmoraOs = { type: "windows", arch: "x86_64", family: "windows" };
    bridge.handle("plugin:opener|open_path", () => null);
    const { user } = renderAuth();
    expect(screen.queryByLabelText("Пароль")).not.toBeInTheDocument();
    expect(screen.getByText(/Вы будете перенаправленны на сайт/)).toHaveClass("auth_text_2");

    await user.click(button("Авторизоваться через браузер"));
    expect(bridge.calls).toContainEqual({
      cmd: "plugin:opener|open_path",
      args: { path: `${WEBSITE_BASE}/auth/goapp` },
    });
  });

  test("a refused browser opening shows nothing", async () => {
    window.__velmoraOs = { type: "windows", arch: "x86_64", family: "windows" };
    bridge.handle("plugin:opener|open_path", () => {
      throw "Not allowed to open path";
    });
    const { user } = renderAuth();
    await user.click(button("Авторизоваться через браузер"));
    expect(errorShown()).not.toBeInTheDocument();
  });

  test("the menu offers the three ways and hides the link to itself", async () => {
    const { user } = renderAuth();
    await user.click(button("Вы также можете использовать другие методы авторизации"));
    expect(screen.queryByRole("button", { name: /другие методы/ })).not.toBeInTheDocument();
    for (const name of ["через браузер", "с помощью пароля", "с Email"]) {
      expect(button(name)).toHaveClass("auth-choose-menu-button");
    }
    await user.click(button("с Email"));
    expect(field("Email")).toHaveAttribute("type", "email");
    expect(screen.queryByLabelText("Код с почты")).not.toBeInTheDocument();
  });

  test("switching modes keeps the typed values and the error", async () => {
    http.on("POST", LOGIN, { status: 401 });
    const { user } = renderAuth();
    await user.click(button("Войти"));
    await waitFor(() => expect(errorShown()).toBeInTheDocument());

    await user.type(field("Имя пользователя"), "neko@example.org");
    await user.click(button("Вы также можете использовать другие методы авторизации"));
    await user.click(button("с Email"));
    expect(field("Email")).toHaveValue("neko@example.org");
    expect(errorShown()).toBeInTheDocument();
  });

  test("the inner block is revealed 1.5 s after mount; the logo shows from the start", () => {
    vi.useFakeTimers();
    renderAuth();
    expect(screen.getByRole("img", { name: "logo" })).toHaveClass("logo");
    const inner = document.querySelector(".auth_container_2");
    act(() => vi.advanceTimersByTime(1499));
    expect(inner).not.toHaveClass("revealed");
    act(() => vi.advanceTimersByTime(1));
    expect(inner).toHaveClass("revealed");
  });
});

describe("password sign-in", () => {
  test("stores the token pair and loads the user", async () => {
    http.on("POST", LOGIN, { status: 200, body: { accessToken: "a-1", refreshToken: "r-1" } });
    const { user } = renderAuth();
    await user.type(field("Имя пользователя"), "neko");
    await user.type(field("Пароль"), "secret");
    await user.click(button("Войти"));

    await waitFor(() => expect(getUserInfo).toHaveBeenCalledTimes(1));
    expect(sent(LOGIN)).toEqual([{ username: "neko", password: "secret" }]);
    expect(tokens()).toEqual(["a-1", "r-1", String(NOW)]);
    expect(spinner()).not.toBeInTheDocument();
  });

  test("a wrong password shows the error, empties both fields and removes the spinner", async () => {
    const answer = held(LOGIN);
    const { user } = renderAuth();
    await user.type(field("Имя пользователя"), "neko");
    await user.type(field("Пароль"), "wrong");
    await user.click(button("Войти"));
    expect(spinner()).toBeInTheDocument();

    await answer({ status: 401, body: { message: "bad credentials" } });
    expect(errorShown()).toHaveStyle({ color: "rgb(220, 20, 60)" });
    expect(field("Имя пользователя")).toHaveValue("");
    expect(field("Пароль")).toHaveValue("");
    expect(spinner()).not.toBeInTheDocument();
    expect(screen.queryByText(/bad credentials/)).not.toBeInTheDocument();
    expect(getUserInfo).not.toHaveBeenCalled();
  });

  test.each([
    { body: { accessToken: "a-1" } },
    { body: { accessToken: "", refreshToken: "r-1" } },
    { body: {} },
  ])("an answer $body without both tokens changes nothing and is no error", async ({ body }) => {
    http.on("POST", LOGIN, { status: 200, body });
    const { user } = renderAuth();
    await user.type(field("Имя пользователя"), "neko");
    await user.click(button("Войти"));
    await waitFor(() => expect(spinner()).not.toBeInTheDocument());
    expect(errorShown()).not.toBeInTheDocument();
    expect(field("Имя пользователя")).toHaveValue("neko");
    expect(tokens()).toEqual([null, null, null]);
    expect(getUserInfo).not.toHaveBeenCalled();
  });

  test("a sign-in the service never answers fails after 30 s like a refused one", async () => {
    vi.useFakeTimers();
    http.on("POST", LOGIN, () => new Promise<FakeAnswer>(() => {}));
    renderAuth();
    fireEvent.change(field("Имя пользователя"), { target: { value: "neko" } });
    fireEvent.click(button("Войти"));
    expect(spinner()).toBeInTheDocument();

    await act(() => vi.advanceTimersByTimeAsync(29_999));
    expect(spinner()).toBeInTheDocument();
    expect(errorShown()).not.toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1));

    expect(spinner()).not.toBeInTheDocument();
    expect(errorShown()).toBeInTheDocument();
    expect(http.calls.map((call) => call.abandoned)).toEqual([true]);
    expect(getUserInfo).not.toHaveBeenCalled();
  });

  test("two quick clicks send two requests", async () => {
    const answer = held(LOGIN);
    const { user } = renderAuth();
    await user.click(button("Войти"));
    await user.click(button("Войти"));
    expect(http.calls.filter((call) => call.url === LOGIN)).toHaveLength(2);
    await answer({ status: 500 });
    await answer({ status: 500 });
  });

  test("the Enter key sends nothing", async () => {
    const { user } = renderAuth();
    await user.type(field("Пароль"), "secret{Enter}");
    expect(http.calls).toEqual([]);
  });
});

describe("e-mail sign-in", () => {
  async function emailMode() {
    const view = renderAuth();
    await view.user.click(button("Вы также можете использовать другие методы авторизации"));
    await view.user.click(button("с Email"));
    return view;
  }

  test.each(["", "neko.example.org"])("the address '%s' shows the error at once and sends nothing", async (address) => {
    const { user } = await emailMode();
    if (address) await user.type(field("Email"), address);
    await user.click(button("Продолжить"));
    expect(errorShown()).toBeInTheDocument();
    expect(spinner()).not.toBeInTheDocument();
    expect(http.calls).toEqual([]);
  });

  test("a failed code request empties the address", async () => {
    http.on("POST", SEND_CODE, { status: 429 });
    const { user } = await emailMode();
    await user.type(field("Email"), "neko@example.org");
    await user.click(button("Продолжить"));
    await waitFor(() => expect(errorShown()).toBeInTheDocument());
    expect(field("Email")).toHaveValue("");
    expect(screen.queryByLabelText("Код с почты")).not.toBeInTheDocument();
  });

  test("a mailed code signs in: the code field shows empty, the error goes, the cleaned code is sent", async () => {
    http.on("POST", SEND_CODE, { status: 200 });
    http.on("POST", CODE_LOGIN, { status: 200, body: { accessToken: "a-2", refreshToken: "r-2" } });
    const { user } = await emailMode();
    await user.click(button("Продолжить"));
    expect(errorShown()).toBeInTheDocument();

    await user.type(field("Email"), "neko@example.org");
    await user.click(button("Продолжить"));
    await waitFor(() => expect(field("Код с почты")).toHaveValue(""));
    expect(field("Код с почты")).toHaveAttribute("type", "password");
    expect(errorShown()).not.toBeInTheDocument();
    expect(sent(SEND_CODE)).toEqual([{ redirect: `${WEBSITE_BASE}/auth/email`, email: "neko@example.org" }]);

    await user.type(field("Код с почты"), "L12L34r");
    await user.click(button("Продолжить"));
    await waitFor(() => expect(getUserInfo).toHaveBeenCalledTimes(1));
    expect(sent(CODE_LOGIN)).toEqual([{ code: "12L34" }]);
    expect(tokens()).toEqual(["a-2", "r-2", String(NOW)]);
  });

  test("a refused code shows the error and keeps the address and the code", async () => {
    http.on("POST", SEND_CODE, { status: 200 });
    http.on("POST", CODE_LOGIN, { status: 400 });
    const { user } = await emailMode();
    await user.type(field("Email"), "neko@example.org");
    await user.click(button("Продолжить"));
    await user.type(await screen.findByLabelText("Код с почты"), "123456");
    await user.click(button("Продолжить"));
    await waitFor(() => expect(errorShown()).toBeInTheDocument());
    expect(field("Email")).toHaveValue("neko@example.org");
    expect(field("Код с почты")).toHaveValue("123456");
    expect(spinner()).not.toBeInTheDocument();
  });
});

test.each([
  ["L12L34r", "12L34"],
  ["123456", "123456"],
  ["lLrR9", "9"],
  ["rrRRllLL", "rRlL"],
  ["", ""],
  ["a-b L", "a-b "],
])("the mailed code %s is sent as %s", (typed, code) => {
  expect(cleanEmailCode(typed)).toBe(code);
});
