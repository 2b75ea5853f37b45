import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { API_BASE } from "../core/settings";
import type { InternetInfo } from "../core/types";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeHttp, type FakeHttp } from "../test/fakeHttp";
import { renderWithProviders } from "../test/renderWithProviders";
import { PASSWORD_URL } from "./settingRows";
import { SettingsPage } from "./SettingsPage";
import { TRANSLATION_TITLES } from "./translationTitles";

const TITLES = [
  "Версия приложения",
  "Информация о подключении",
  "Смена пароля",
  "Отображение активности в Discord",
  "Использовать альтернативное подключение",
  "Пропуск моментов (опенинги/эндинги)",
  "Самостоятельная перемотка опенинга",
  "Избранная озвучка",
];

let bridge: FakeBridge;
let files: Map<string, string>;
let http: FakeHttp;
beforeEach(() => {
  bridge = installFakeBridge();
  files = bridge.serveFiles();
  bridge.handle("plugin:app|version", () => "0.5.3");
  http = installFakeHttp();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

/** Lets the bridge and network answers that are due arrive. */
const settle = () => act(async () => {});
const filter = () => screen.getByPlaceholderText("Поиск по параметрам") as HTMLInputElement;
/** A row by its title, shown or hidden by the filter. */
function row(title: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(`section[aria-label="${title}"]`);
  if (!found) throw new Error(`no row ${title}`);
  return found;
}
const shownTitles = () =>
  screen.queryAllByRole("region").map((region) => within(region).getByRole("heading").textContent);
const marks = () => [...document.querySelectorAll(".queried-setting")].map((mark) => mark.textContent);
/** Waits out the 10 ms in which a new query's marks have no class. */
const markSwap = () => act(() => new Promise((resolve) => setTimeout(resolve, 15)));
const type = (element: HTMLElement, value: string) => fireEvent.change(element, { target: { value } });
const button = (name: string) => screen.getByRole("button", { name });
const mirrored = () => JSON.parse(files.get("local-storage.json") ?? "{}") as Record<string, string>;

async function renderPage(internetInfo?: InternetInfo) {
  const rendered = renderWithProviders(<SettingsPage />, { preloadedState: { internetInfo } });
  await settle();
  return rendered;
}

describe("SettingsPage filter", () => {
  test("shows the eight rows in order with nothing marked", async () => {
    await renderPage();
    expect(shownTitles()).toEqual(TITLES);
    expect(marks()).toEqual([]);
  });

  test.each([
    ["discord", ["Отображение активности в Discord"], ["Discord"]],
    ["DISCORD", ["Отображение активности в Discord"], ["Discord"]],
    ["DiScOrD", ["Отображение активности в Discord"], ["Discord"]],
    ["версия", ["Версия приложения"], ["Версия"]],
    ["пропуск", ["Пропуск моментов (опенинги/эндинги)"], ["Пропуск"]],
    ["(", ["Пропуск моментов (опенинги/эндинги)"], ["("]],
    ["опенинг", ["Пропуск моментов (опенинги/эндинги)", "Самостоятельная перемотка опенинга"], ["опенинг", "опенинг"]],
    [".", [], []],
    ["*", [], []],
    [" ", TITLES, []],
    ["   ", TITLES, []],
  ])("the query %j shows %j and marks %j", async (typed, titles, marked) => {
    await renderPage();
    type(filter(), typed);
    await markSwap();
    expect(filter().value).toBe(typed.toLowerCase());
    expect(shownTitles()).toEqual(titles);
    expect(marks()).toEqual(marked);
  });

  test("a changed query takes the mark's class away and puts it back 10 ms later", async () => {
    vi.useFakeTimers();
    renderWithProviders(<SettingsPage />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    type(filter(), "disc");
    const mark = () => row("Отображение активности в Discord").querySelector(".queried > span");
    expect(mark()).toHaveTextContent("Disc");
    expect(mark()).not.toHaveClass("queried-setting");
    await act(() => vi.advanceTimersByTimeAsync(9));
    expect(mark()).not.toHaveClass("queried-setting");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(mark()).toHaveClass("queried-setting");
  });

  test("rows filtered out and back keep what was typed, the result text and loaded values", async () => {
    await renderPage();
    const [first, second] = screen.getAllByPlaceholderText(/Введите новый пароль/);
    type(first!, "short");
    type(second!, "other");
    fireEvent.click(button("Сменить"));
    type(screen.getByPlaceholderText("Начните писать"), "Ani");

    type(filter(), "discord");
    expect(row("Смена пароля")).not.toBeVisible();
    type(filter(), "");

    expect(first).toHaveValue("short");
    expect(second).toHaveValue("other");
    expect(screen.getByText("Введенные пароли не совпадают!")).toBeVisible();
    expect(screen.getByPlaceholderText("Начните писать")).toHaveValue("Ani");
    expect(screen.getByText("0.5.3 (linux)")).toBeVisible();
    expect(bridge.calls.filter((call) => call.cmd === "plugin:app|version")).toHaveLength(1);
  });
});

describe("SettingsPage rows", () => {
  test("the version row shows the version and the OS type, or error", async () => {
    await renderPage();
    expect(within(row("Версия приложения")).getByText("0.5.3 (linux)")).toBeInTheDocument();
  });

  test("a failed version query shows error in its place", async () => {
    bridge.handle("plugin:app|version", () => {
      throw "Command version not found";
    });
    await renderPage();
    expect(within(row("Версия приложения")).getByText("error (linux)")).toBeInTheDocument();
  });

  test.each([
    [{ ip: "203.0.113.7", country: "DE", city: "Berlin" }, "Местоположение: DE, Berlin", "IP: 203.0.113.7"],
    [undefined, "Местоположение:", "IP:"],
  ])("the connection block for %j is blurred and reads %j, %j", async (info, place, ip) => {
    await renderPage(info);
    const block = row("Информация о подключении").querySelector(".value-block.spoiler");
    expect([...(block?.querySelectorAll("p") ?? [])].map((line) => line.textContent?.trim())).toEqual([place, ip]);
  });
});

describe("password change", () => {
  const passwordUrl = API_BASE + PASSWORD_URL;
  const fields = () => screen.getAllByPlaceholderText(/Введите новый пароль/) as HTMLInputElement[];
  async function press(password: string, repeated: string) {
    const [first, second] = fields();
    type(first!, password);
    type(second!, repeated);
    fireEvent.click(button("Сменить"));
    await settle();
  }

  test.each([
    ["differing fields, even short ones", "abc", "abd", "Введенные пароли не совпадают!"],
    ["differing long fields with blanks", "with blank 1", "with blank 2", "Введенные пароли не совпадают!"],
    ["7 characters", "1234567", "1234567", "Пароль слишком ненадежный!"],
    ["short and with a blank", "a b", "a b", "Пароль слишком ненадежный!"],
    ["8 characters with a blank", "pass word", "pass word", "Пароль содержит пробелы!"],
  ])("%s: %j", async (_name, password, repeated, text) => {
    await renderPage();
    await press(password, repeated);
    expect(screen.getByText(text)).toHaveClass("settings-result-text");
    expect(http.calls).toEqual([]);
    expect(fields().map((field) => field.value)).toEqual([password, repeated]);
  });

  test("8 characters counted in UTF-16 units: one emoji and six letters pass", async () => {
    http.on("POST", passwordUrl, { status: 200, body: {} });
    await renderPage();
    await press("😀abcdef", "😀abcdef");
    expect(http.calls.map((call) => call.body)).toEqual([{ password: "😀abcdef" }]);
  });

  test("a good password is sent, the fields empty and the success text stays", async () => {
    http.on("POST", passwordUrl, { status: 200, body: { ok: true } });
    await renderPage();
    await press("velmora-new-2", "velmora-new-2");
    expect(http.calls).toEqual([
      expect.objectContaining({ via: "apiClient", method: "POST", url: passwordUrl, body: { password: "velmora-new-2" } }),
    ]);
    expect(screen.getByText("Пароль успешно изменен!")).toBeInTheDocument();
    expect(fields().map((field) => field.value)).toEqual(["", ""]);
  });

  test.each([[{ status: 400, body: { error: "нет" } }], [{ networkError: true as const }]])(
    "a refused request (%j) shows the failure and keeps the fields",
    async (answer) => {
      http.on("POST", passwordUrl, answer);
      await renderPage();
      await press("velmora-new-2", "velmora-new-2");
      expect(screen.getByText("Ошибка смены пароля.")).toBeInTheDocument();
      expect(fields().map((field) => field.value)).toEqual(["velmora-new-2", "velmora-new-2"]);
    },
  );
});

describe("toggles", () => {
  test.each([
    // title, key, stored before, shown state, button, stored after the press, shown after
    ["Отображение активности в Discord", "discord_rich_presence_disabled", null, "Включено", "Выключить", "true", "Выключено"],
    ["Отображение активности в Discord", "discord_rich_presence_disabled", "x", "Включено", "Выключить", "true", "Выключено"],
    ["Отображение активности в Discord", "discord_rich_presence_disabled", "true", "Выключено", "Включить", "", "Включено"],
    ["Использовать альтернативное подключение", "player_alt_conn", null, "Выключено", "Включить", "true", "Включено"],
    ["Использовать альтернативное подключение", "player_alt_conn", "1", "Выключено", "Включить", "true", "Включено"],
    ["Использовать альтернативное подключение", "player_alt_conn", "true", "Включено", "Выключить", "", "Выключено"],
  ])("%s with %s = %j shows %s; %s stores %j", async (title, key, before, shown, label, after, shownAfter) => {
    if (before !== null) localStorage.setItem(key, before);
    await renderPage();
    const inRow = within(row(title));
    expect(inRow.getByText(new RegExp(`Текущее значение: ${shown}$`))).toHaveClass("value-block");
    fireEvent.click(inRow.getByRole("button", { name: label }));
    expect(localStorage.getItem(key)).toBe(after);
    expect(inRow.getByText(new RegExp(`Текущее значение: ${shownAfter}$`))).toBeInTheDocument();
    await settle();
    expect(mirrored()[key]).toBe(after);
  });
});

describe("skip moments", () => {
  test.each([
    [null, "Проверенные"],
    ["a", "Проверенные"],
    ["none", "Никакие"],
    ["all", "Все"],
    ["some", ""],
  ])("a stored %j shows %j", async (stored, label) => {
    if (stored !== null) localStorage.setItem("skips_category", stored);
    await renderPage();
    expect(within(row("Пропуск моментов (опенинги/эндинги)")).getByText(/^Текущее значение:/).textContent).toBe(
      `Текущее значение: ${label}`,
    );
  });

  test("each button stores its value and shows it", async () => {
    await renderPage();
    const inRow = within(row("Пропуск моментов (опенинги/эндинги)"));
    for (const [label, value] of [["Все", "all"], ["Никакие", "none"], ["Проверенные", "verified"]]) {
      fireEvent.click(inRow.getByRole("button", { name: label }));
      expect(localStorage.getItem("skips_category")).toBe(value);
      expect(inRow.getByText(/^Текущее значение:/).textContent).toBe(`Текущее значение: ${label}`);
    }
  });
});

describe("skip time", () => {
  const field = () => screen.getByPlaceholderText("Введите кол-во секунд");

  test("starts from the player's skip time, with the field's limits", async () => {
    await renderPage();
    expect(field()).toHaveValue(80);
    expect(field()).toHaveAttribute("min", "10");
    expect(field()).toHaveAttribute("max", "300");
    expect(field()).toHaveAttribute("step", "5");
  });

  test.each([
    ["7", "7", 7],
    ["15", "15", 15],
    ["500", "500", 500],
    ["", "0", 80],
    ["0", "0", 80],
  ])("typing %j stores %j and shows %d", async (typed, stored, shown) => {
    await renderPage();
    type(field(), "25");
    type(field(), typed);
    expect(localStorage.getItem("skipTime")).toBe(stored);
    expect(field()).toHaveValue(shown);
  });
});

describe("favourite translation", () => {
  const field = () => screen.getByPlaceholderText("Начните писать") as HTMLInputElement;
  const suggestions = () =>
    within(row("Избранная озвучка"))
      .queryAllByRole("button")
      .map((suggestion) => suggestion.textContent);

  test("starts with the stored title and suggests from it", async () => {
    localStorage.setItem("fav_trans", "AniDUB");
    await renderPage();
    expect(field().value).toBe("AniDUB");
    expect(suggestions()).toEqual(["AniDUB"]);
  });

  test("ani suggests the first three titles holding it in any case, in list order", async () => {
    await renderPage();
    expect(suggestions()).toEqual([]);
    type(field(), "ani");
    const holding = TRANSLATION_TITLES.filter((title) => title.toLowerCase().includes("ani"));
    expect(holding.length).toBeGreaterThan(3);
    expect(suggestions()).toEqual(holding.slice(0, 3));
    expect(localStorage.getItem("fav_trans")).toBe("ani");
  });

  test("a suggestion fills the field and is stored; the suggestions stay", async () => {
    await renderPage();
    type(field(), "студия");
    expect(suggestions()).toEqual(["Студия Пиратского Дубляжа"]);
    fireEvent.click(button("Студия Пиратского Дубляжа"));
    expect(field().value).toBe("Студия Пиратского Дубляжа");
    expect(localStorage.getItem("fav_trans")).toBe("Студия Пиратского Дубляжа");
    expect(suggestions()).toEqual(["Студия Пиратского Дубляжа"]);
  });

  test("an emptied field stores the empty text and picks up the stored title at the next query change", async () => {
    await renderPage();
    type(field(), "Amber");
    type(field(), "");
    expect(localStorage.getItem("fav_trans")).toBe("");
    // Set elsewhere meanwhile (the player remembers a choice there).
    localStorage.setItem("fav_trans", "Jaskier");
    type(filter(), "и");
    expect(field().value).toBe("Jaskier");
  });

  test("the list holds 100 distinct titles of 3 to 28 characters", () => {
    expect(TRANSLATION_TITLES).toHaveLength(100);
    expect(new Set(TRANSLATION_TITLES).size).toBe(100);
    for (const title of TRANSLATION_TITLES) {
      expect(title.length, title).toBeGreaterThanOrEqual(3);
      expect(title.length, title).toBeLessThanOrEqual(28);
    }
  });
});
