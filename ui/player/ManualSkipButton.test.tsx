import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { renderWithProviders } from "../test/renderWithProviders";
import { ManualSkipButton } from "./ManualSkipButton";

describe("ManualSkipButton", () => {
  test.each([
    { stored: null, label: "+80 (сек)", target: 130 },
    { stored: "12.5", label: "+12.5 (сек)", target: 62.5 },
    { stored: "400", label: "+80 (сек)", target: 130 },
  ])("stored $stored reads $label and jumps to $target from 50 s", ({ stored, label, target }) => {
    if (stored !== null) localStorage.setItem("skipTime", stored);
    const seek = vi.fn();
    renderWithProviders(<ManualSkipButton seek={seek} time={50} />);
    expect(screen.getByRole("button")).toHaveTextContent(label);
    fireEvent.click(screen.getByRole("button"));
    expect(seek).toHaveBeenCalledExactlyOnceWith(target);
  });

  test("reads the skip time once: a change on the settings page counts from the next visit", () => {
    localStorage.setItem("skipTime", "30");
    const { rerender } = renderWithProviders(<ManualSkipButton seek={vi.fn()} time={1} />);
    localStorage.setItem("skipTime", "60");
    rerender(<ManualSkipButton seek={vi.fn()} time={2} />);
    expect(screen.getByRole("button")).toHaveTextContent("+30 (сек)");
  });
});
