import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { updateRichPresence } from "./presence";

let bridge: FakeBridge;
let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  bridge = installFakeBridge();
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("updateRichPresence", () => {
  test.each([
    { preference: "true", sends: false },
    { preference: "on", sends: false },
    { preference: "", sends: true },
    { preference: "1", sends: true },
    { preference: null, sends: true },
  ])("with the preference $preference sends: $sends", async ({ preference, sends }) => {
    if (preference !== null) localStorage.setItem("discord_rich_presence_disabled", preference);
    bridge.handle("update_rich_presence", () => "Activity updated");

    await updateRichPresence("Наруто", "Серия 3");

    expect(bridge.calls).toEqual(
      sends
        ? [
            {
              cmd: "update_rich_presence",
              args: { details: "Наруто", stateText: "Серия 3", largeImage: "your_image_key" },
            },
          ]
        : [],
    );
    if (sends) expect(log).toHaveBeenCalledWith("Activity updated");
  });

  test("a refusal of the host resolves all the same and goes to the console", async () => {
    bridge.handle("update_rich_presence", () => {
      throw "Discord RPC client is not initialized";
    });
    await expect(updateRichPresence("a", "b")).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("Ошибка обновления Rich Presence:", "Discord RPC client is not initialized");
  });
});
