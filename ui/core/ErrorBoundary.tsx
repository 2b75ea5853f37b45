// The safety net under every page and over the player's overlays: a render
// that throws replaces only its own part of the window, never the frame
// around it. The records themselves are checked where they enter (readers.ts);
// this catches what slips through.
import { Component, type ErrorInfo, type ReactNode } from "react";
import "./ErrorBoundary.css";
import { useAppDispatch } from "./hooks";
import { setPage, setPageProps } from "./store";
import { Titlebar } from "./Titlebar";

export interface ErrorBoundaryProps {
  children?: ReactNode;
  /** Names the part of the window in the console line. */
  label: string;
  /** Drawn in place of the children after a throw; nothing when absent. */
  fallback?: (retry: () => void) => ReactNode;
  /** A change of this value draws the children again (a new page, a reopened menu). */
  resetKey?: unknown;
}

interface ErrorBoundaryState {
  failed: boolean;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`Ошибка отображения (${this.props.label}):`, error, info.componentStack);
  }

  componentDidUpdate(previous: ErrorBoundaryProps): void {
    if (this.state.failed && !Object.is(previous.resetKey, this.props.resetKey)) this.retry();
  }

  retry = (): void => {
    this.setState({ failed: false });
  };

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return this.props.fallback?.(this.retry) ?? null;
  }
}

export const PAGE_ERROR_TEXT = "Не удалось показать эту страницу";
export const HOME_BUTTON_TEXT = "На главную";

/** A failure notice in place of what failed to draw: an icon, a short text and one way on. */
function FailureNotice({ text, action, onAction }: { text: string; action: string; onAction: () => void }) {
  return (
    <div className="render-error" role="alert">
      <span className="material-symbols-rounded render-error-icon">error</span>
      <p className="render-error-text">{text}</p>
      <button type="button" className="render-error-button" onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

/** What the page area shows when its page failed to draw: the way back home. */
function PageError() {
  const dispatch = useAppDispatch();
  function home() {
    // As the title bar's home button does.
    dispatch(setPage("index"));
    dispatch(setPageProps(undefined));
  }
  return <FailureNotice text={PAGE_ERROR_TEXT} action={HOME_BUTTON_TEXT} onAction={home} />;
}

/** Around the page area: the navigation stays, and switching page draws afresh. */
export function PageBoundary({ page, children }: { page: string; children?: ReactNode }) {
  return (
    <ErrorBoundary label={`страница ${page}`} resetKey={page} fallback={() => <PageError />}>
      {children}
    </ErrorBoundary>
  );
}

export const ROOT_ERROR_TEXT = "Что-то пошло не так";
export const RETRY_BUTTON_TEXT = "Попробовать снова";

/** Around the whole window content: the title bar stays, so the window can still be closed. */
export function RootBoundary({ children }: { children?: ReactNode }) {
  return (
    <ErrorBoundary
      label="окно"
      fallback={(retry) => (
        <>
          <Titlebar />
          <FailureNotice text={ROOT_ERROR_TEXT} action={RETRY_BUTTON_TEXT} onAction={retry} />
        </>
      )}
    >
      {children}
    </ErrorBoundary>
  );
}
