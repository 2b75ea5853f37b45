import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { renderWithProviders } from "../test/renderWithProviders";
import { ErrorBoundary, RootBoundary, ROOT_ERROR_TEXT } from "./ErrorBoundary";

const failure = new TypeError("country.toUpperCase is not a function");
const breaking = { now: true };

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  breaking.now = true;
  vi.spyOn(console, "log").mockImplementation(() => {});
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  return () => vi.useRealTimers();
});

const logged = () => consoleError.mock.calls.some((call: unknown[]) => call.includes(failure));

describe("the root error boundary", () => {
  test("keeps the title bar when the content itself fails, and tries again on request", () => {
    function Content() {
      if (breaking.now) throw failure;
      return <p>содержимое</p>;
    }
    renderWithProviders(
      <RootBoundary>
        <Content />
      </RootBoundary>,
    );
    expect(document.querySelector(".titlebar")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(ROOT_ERROR_TEXT);
    expect(logged()).toBe(true);
    breaking.now = false;
    fireEvent.click(screen.getByRole("button", { name: "Попробовать снова" }));
    expect(screen.getByText("содержимое")).toBeInTheDocument();
  });
});

describe("ErrorBoundary", () => {
  test("draws nothing in place of its failed children, keeps its siblings, and draws them again when its key changes", () => {
    function Overlay() {
      if (breaking.now) throw failure;
      return <p>панель</p>;
    }
    const view = renderWithProviders(
      <>
        <ErrorBoundary label="панели" resetKey="menu">
          <Overlay />
        </ErrorBoundary>
        <p>видео</p>
      </>,
    );
    expect(screen.queryByText("панель")).not.toBeInTheDocument();
    expect(screen.getByText("видео")).toBeInTheDocument();
    breaking.now = false;
    view.rerender(
      <>
        <ErrorBoundary label="панели" resetKey="">
          <Overlay />
        </ErrorBoundary>
        <p>видео</p>
      </>,
    );
    expect(screen.getByText("панель")).toBeInTheDocument();
  });
});
