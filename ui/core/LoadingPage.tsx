import { useEffect } from "react";
import { useAppDispatch, useAppStore } from "./hooks";
import { Loader } from "./Loader";
import { selectCurrentPageLoading, setPage2 } from "./store";

export const PAGE_SWITCH_DELAY_MS = 500;

/**
 * The page "loading": shown for a moment between any two pages, then lands on
 * the latest target. Further switches while it shows only move the target, so
 * the timer runs once per mount and is not restarted.
 */
export function LoadingPage() {
  const dispatch = useAppDispatch();
  const store = useAppStore();

  useEffect(() => {
    const timer = window.setTimeout(() => {
      // Read the target when the timer fires, not when it started.
      dispatch(setPage2(selectCurrentPageLoading(store.getState())));
    }, PAGE_SWITCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [dispatch, store]);

  return <Loader size={77} color="#aaa" />;
}
