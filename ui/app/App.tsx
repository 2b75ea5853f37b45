import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AuthPage } from "../core/AuthPage";
import { listen, type UnlistenFn } from "../core/bridge";
import { DEEP_LINK_EVENT, handleDeepLink } from "../core/deepLink";
import { PageBoundary } from "../core/ErrorBoundary";
import { createEventsSocket } from "../core/eventsSocket";
import { useAppDispatch, useAppSelector, useAppStore } from "../core/hooks";
import { InspectionGuard } from "../core/InspectionGuard";
import { Navigation } from "../core/Navigation";
import { Loader } from "../core/Loader";
import { hasRecoveredRecord, takeRecoveredRecord } from "../core/recoveryRecord";
import { openWhereRecovered } from "./recoveryStart";
import { preloadPage, routeFor } from "./routes";
import { getUserInfo as loadUser } from "../core/session";
import { getRefreshToken, loadLocalStorage } from "../core/storage";
import { selectCurrentPage, selectCurrentPageLoading, selectFullscreen, selectUserInfo } from "../core/store";
import { Titlebar } from "../core/Titlebar";
import { UpdateGate } from "../settings/UpdateGate";
import type { WebSocketConnection } from "../core/websocket";

/** The root of the window content; mounted once per run. */
export function App() {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const userInfo = useAppSelector(selectUserInfo);
  const fullscreen = useAppSelector(selectFullscreen);
  const currentPage = useAppSelector(selectCurrentPage);
  const loadingTarget = useAppSelector(selectCurrentPageLoading);
  const signedIn = Boolean(userInfo);

  const wsRef = useRef<WebSocketConnection | null>(null);
  const connectStarted = useRef(false);
  const events = useMemo(() => createEventsSocket(wsRef), []);
  const getUserInfo = useCallback(() => {
    void loadUser(dispatch);
  }, [dispatch]);

  // The effects run in this order at mount.
  useEffect(() => {
    // Nobody waits for the restore: the first token read below races it.
    loadLocalStorage().catch((error: unknown) => console.error(error));
  }, []);

  // Read once, at the page's start: only a page the host loaded after its
  // web process died carries the record, and it is dropped here. Until the
  // player opens (or it turns out it cannot), the frame shows the loading
  // spinner rather than a home page about to go.
  const [restoring, setRestoring] = useState(hasRecoveredRecord);
  useEffect(() => {
    void openWhereRecovered(takeRecoveredRecord(), store).finally(() => setRestoring(false));
  }, [store]);

  // Keyed on whether anyone is signed in, not on the record: a cached record
  // replaced by the fresh one, or "none" becoming "null", is no reason to load again.
  useEffect(() => {
    if (!signedIn && getRefreshToken()) getUserInfo();
  }, [signedIn, getUserInfo]);

  useEffect(() => {
    let stopped = false;
    let unlisten: UnlistenFn | undefined;
    listen<unknown>(DEEP_LINK_EVENT, (event) => handleDeepLink(event.payload, { dispatch, getUserInfo })).then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      (error: unknown) => console.error("Deep links:", error),
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [dispatch, getUserInfo]);

  useEffect(() => {
    if (!signedIn || connectStarted.current) return;
    connectStarted.current = true;
    void events.connectEventsSocket(false);
  }, [signedIn, events]);

  // The page being switched to fetches its code while the loading page shows.
  useEffect(() => {
    if (currentPage === "loading") preloadPage(loadingTarget, () => store.getState().common.common);
  }, [currentPage, loadingTarget, store]);

  const Page = routeFor(currentPage);
  return (
    <>
      {!fullscreen && <Titlebar />}
      <UpdateGate>
        <InspectionGuard />
        {signedIn ? (
          <div className="page fs">
            <Navigation />
            {restoring && <Loader size={77} color="#aaa" />}
            {!restoring && Page && (
              <PageBoundary page={currentPage}>
                {currentPage === "player" ? <Page wsRef={wsRef} /> : <Page />}
              </PageBoundary>
            )}
          </div>
        ) : (
          <AuthPage getUserInfo={getUserInfo} />
        )}
      </UpdateGate>
    </>
  );
}
