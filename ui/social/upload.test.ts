import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHttp } from "../test/fakeHttp";
import { resizeImage } from "./resizeImage";
import type { UploadKind } from "./types";
import { uploadProfileImage } from "./upload";

// jsdom decodes no pictures: the resize is replaced, and what it was asked is checked.
vi.mock("./resizeImage", () => ({ resizeImage: vi.fn() }));

const API = "https://127.0.0.1:47801/";
const RESIZED = new Blob(["resized png"], { type: "image/png" });

function changeEvent(files: File[]) {
  const input = document.createElement("input");
  input.type = "file";
  Object.defineProperty(input, "files", { value: files });
  return { target: input };
}

describe("uploadProfileImage", () => {
  beforeEach(() => {
    vi.mocked(resizeImage).mockReset();
  });

  it.each<[string, string, UploadKind, boolean]>([
    ["a JPEG avatar", "image/jpeg", "avatar", true],
    ["a PNG avatar", "image/png", "avatar", true],
    ["a GIF avatar", "image/gif", "avatar", false],
    ["a JPEG banner", "image/jpeg", "banner", false],
    ["a GIF banner", "image/gif", "banner", false],
  ])("sends %s %s", async (_what, type, kind, resized) => {
    vi.mocked(resizeImage).mockResolvedValue(RESIZED);
    const http = installFakeHttp();
    http.on("POST", `${API}media/a/upload/${kind}`, { status: 200, body: { status: "ok" } });
    const file = new File(["picture bytes"], "picture", { type });

    const outcome = await uploadProfileImage(changeEvent([file]), kind);

    expect(vi.mocked(resizeImage).mock.calls).toEqual(resized ? [[file, 250, 250]] : []);
    expect(http.calls).toHaveLength(1);
    const form = http.calls[0].body as FormData;
    expect([...form.keys()]).toEqual(["upload"]);
    expect(await (form.get("upload") as Blob).text()).toBe(resized ? "resized png" : "picture bytes");
    // Left to the web view, which adds the boundary.
    expect(http.calls[0].headers["content-type"] ?? "").not.toMatch(/^multipart\/form-data$/);
    expect(outcome).toMatchObject({
      ok: true,
      text: `${kind === "avatar" ? "Аватар" : "Баннер"} будет обновлен в скором времени`,
    });
    expect(outcome?.preview).toMatch(/^data:/);
  });

  it("sends nothing for a file that is no picture, and reports the failure on the console", async () => {
    vi.mocked(resizeImage).mockImplementation(async () => {
      throw new DOMException("The source image could not be decoded.", "InvalidStateError");
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const http = installFakeHttp();
    const outcome = await uploadProfileImage(changeEvent([new File(["%PDF"], "a.pdf", { type: "application/pdf" })]), "avatar");
    expect(http.calls).toEqual([]);
    expect(outcome).toEqual({ ok: false, text: "Произошла ошибка" });
    expect(error).toHaveBeenCalledWith("Ошибка загрузки изображения:", expect.stringContaining("could not be decoded"));
  });

  it("reports a refused upload as a failure and does nothing without a chosen file", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const http = installFakeHttp();
    http.on("POST", `${API}media/a/upload/banner`, { status: 413 });
    expect(await uploadProfileImage(changeEvent([new File(["x"], "b.png", { type: "image/png" })]), "banner")).toEqual({
      ok: false,
      text: "Произошла ошибка",
    });
    expect(await uploadProfileImage(changeEvent([]), "banner")).toBeNull();
    expect(http.calls).toHaveLength(1);
  });
});
