import { act, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge, type FakeUpdater } from "../test/fakeBridge";
import { renderWithProviders } from "../test/renderWithProviders";
import { INSTALL_FAILED_TEXT, RELAUNCH_FAILED_TEXT, UpdateGate } from "./UpdateGate";

const update = {
  rid: 7,
  available: true,
  currentVersion: "0.5.3",
  version: "0.5.4",
  date: "2026-12-01T10:00:00Z",
  body: "Исправления",
  rawJson: { version: "0.5.4" },
};

let bridge: FakeBridge;
let updater: FakeUpdater;
let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  bridge = installFakeBridge();
  updater = bridge.serveUpdater();
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

/** Lets the bridge answers that are due reach the page. */
const settle = () => act(async () => {});
const content = () => screen.queryByRole("button", { name: "Содержимое" });
const status = () => document.querySelector(".update_container_3:first-child")?.textContent;
/** The finished steps as shown, icon ligature included. */
const steps = () =>
  [...document.querySelectorAll(".update_container_3:not(:first-child)")].map((line) => line.textContent);

function renderGate() {
  return renderWithProviders(
    <UpdateGate>
      <button type="button">Содержимое</button>
    </UpdateGate>,
  );
}

describe("UpdateGate", () => {
  test.each([
    ["no update", null],
    ["an answer that offers nothing", { ...update, available: false }],
  ])("%s leaves the content with no trace and asks nothing more", async (_name, answer) => {
    updater.answerCheck(answer);
    renderGate();
    expect(content()).toBeInTheDocument();
    await settle();
    expect(content()).toBeInTheDocument();
    expect(document.querySelector(".auth_container")).not.toBeInTheDocument();
    expect(bridge.calls).toEqual([{ cmd: "plugin:updater|check", args: {} }]);
    expect(errors).not.toHaveBeenCalled();
  });

  test("a failed check goes to the console as ch and the error, and the content stays", async () => {
    updater.answerCheck({ refused: "Command check not found" });
    renderGate();
    await settle();
    expect(errors).toHaveBeenCalledWith("ch", "Command check not found");
    expect(content()).toBeInTheDocument();
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["plugin:updater|check"]);
  });

  test("the content stays usable while the check is unanswered", async () => {
    let answer: (value: null) => void = () => {};
    bridge.handle("plugin:updater|check", () => new Promise<null>((resolve) => (answer = resolve)));
    renderGate();
    await settle();
    expect(content()).toBeInTheDocument();
    await act(async () => answer(null));
    expect(content()).toBeInTheDocument();
  });

  test("an update replaces the content for good and lists the finished steps through to the relaunch", async () => {
    updater.answerCheck(update);
    renderGate();
    await settle();

    expect(content()).not.toBeInTheDocument();
    expect(document.querySelector(".auth_container img.logo")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    expect(status()).toBe("Найдено обновление...");
    expect(steps()).toEqual([]);
    expect(log).toHaveBeenCalledWith("found update 0.5.4 from 2026-12-01T10:00:00Z with notes Исправления");
    // The page hands back the check's handle and a channel, nothing that could steer the install.
    expect(updater.installs).toEqual([{ rid: 7, onEvent: { __channel: expect.any(Number) } }]);

    await act(async () => updater.notify({ event: "Started", data: { contentLength: 4096 } }));
    expect(log).toHaveBeenCalledWith("started downloading 4096 bytes");
    expect(status()).toBe("Загрузка обновления...");
    expect(steps()).toEqual(["checkНайдено обновление"]);

    // Progress notices show no numbers and change nothing.
    await act(async () => updater.notify({ event: "Progress", data: { chunkLength: 1024 } }));
    expect(status()).toBe("Загрузка обновления...");
    expect(steps()).toHaveLength(1);

    await act(async () => updater.notify({ event: "Finished" }));
    expect(status()).toBe("Установка обновления...");
    expect(steps()).toEqual([
      "checkНайдено обновление",
      "checkЗагрузка обновления",
      "checkОбновление загружено",
    ]);
    expect(updater.restarts()).toBe(0);

    await act(async () => updater.finishInstall());
    await settle();
    expect(updater.restarts()).toBe(1);
    expect(bridge.calls.map((call) => call.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(content()).not.toBeInTheDocument();
  });

  test("a download without a size logs null", async () => {
    updater.answerCheck(update);
    renderGate();
    await settle();
    await act(async () => updater.notify({ event: "Started", data: { contentLength: null } }));
    expect(log).toHaveBeenCalledWith("started downloading null bytes");
  });

  test.each([
    {
      name: "a download that fails before its first byte",
      notices: [],
      refusal: "the update download failed: the server answered with status 404",
      steps: [],
      message: INSTALL_FAILED_TEXT,
    },
    {
      name: "a package whose signature does not match",
      notices: [{ event: "Started", data: { contentLength: 10 } }, { event: "Finished" }],
      refusal: "the update package failed verification: signature mismatch",
      steps: ["checkНайдено обновление", "checkЗагрузка обновления", "checkОбновление загружено"],
      message: INSTALL_FAILED_TEXT,
    },
    {
      name: "a dismissed password prompt",
      notices: [{ event: "Started", data: { contentLength: 10 } }, { event: "Finished" }],
      refusal: "the package installer failed with exit status 126",
      steps: ["checkНайдено обновление", "checkЗагрузка обновления", "checkОбновление загружено"],
      message: INSTALL_FAILED_TEXT,
    },
  ])("$name stops the spinner and says the update was not installed", async ({ notices, refusal, steps: reached, message }) => {
    updater.answerCheck(update);
    renderGate();
    await settle();
    for (const notice of notices) await act(async () => updater.notify(notice));
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    await act(async () => updater.finishInstall(refusal));
    await settle();

    expect(errors).toHaveBeenCalledWith(refusal);
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(status()).toBe(message);
    // The steps reached stay listed; there is no relaunch and no way back to the content.
    expect(steps()).toEqual(reached);
    expect(updater.restarts()).toBe(0);
    expect(content()).not.toBeInTheDocument();
  });

  test("an installed update whose relaunch is refused says so, not that the install failed", async () => {
    updater.answerCheck(update);
    bridge.handle("plugin:process|restart", () => {
      throw "Command restart not allowed";
    });
    renderGate();
    await settle();
    await act(async () => updater.notify({ event: "Started", data: { contentLength: 10 } }));
    await act(async () => updater.notify({ event: "Finished" }));
    await act(async () => updater.finishInstall());
    await settle();

    expect(errors).toHaveBeenCalledWith("Command restart not allowed");
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(RELAUNCH_FAILED_TEXT);
    expect(content()).not.toBeInTheDocument();
  });
});
