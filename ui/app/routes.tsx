import { lazy, Suspense, type ComponentType } from "react";
import type { EventsRef } from "../core/eventsSocket";
import { Loader } from "../core/Loader";
import { AnimePage } from "../catalogue/AnimePage";
import { IndexPage } from "../catalogue/IndexPage";
import { SearchPage } from "../catalogue/SearchPage";
import { FriendsPage } from "../social/FriendsPage";
import { ProfilePage } from "../social/ProfilePage";
import { RecentlyWatchedPage } from "../social/RecentlyWatchedPage";
import { LoadingPage } from "../core/LoadingPage";
import type { CommonFields } from "../core/store";
import type { PageId } from "../core/types";
import { SettingsPage } from "../settings/SettingsPage";

/** What the frame hands a page: the player gets the root's events connection. */
export interface RoutedPageProps {
  wsRef?: EventsRef;
}

// The player and hls.js make a chunk of their own, fetched the first time the
// player opens: start-up does not pay for them.
let playerChunk: Promise<typeof import("../player/Player")> | undefined;
function loadPlayer() {
  playerChunk ??= import("../player/Player").catch((error: unknown) => {
    // A failed fetch is tried again by the next opening.
    playerChunk = undefined;
    throw error;
  });
  return playerChunk;
}
const LazyPlayer = lazy(() => loadPlayer().then((module) => ({ default: module.Player })));

/**
 * Starts fetching and compiling the code of a page that has a chunk of its
 * own, so that the loading page's half second covers it instead of adding to
 * the time before the page can start its own work. The player also starts
 * the source lookups of its opening then, reading the state once its code is
 * there.
 */
export function preloadPage(page: PageId, state: () => CommonFields): void {
  if (page !== "player") return;
  loadPlayer()
    .then((module) => module.prefetchOpening(state()))
    // A failed fetch shows when the page itself opens and asks again.
    .catch(() => {});
}

function PlayerPage(props: RoutedPageProps) {
  return (
    <Suspense fallback={<Loader size={77} color="#aaa" />}>
      <LazyPlayer {...props} />
    </Suspense>
  );
}

/** The page the frame shows for each value of `currentPage`. */
export const routes: Partial<Record<PageId, ComponentType<RoutedPageProps>>> = {
  loading: LoadingPage,
  index: IndexPage,
  anime: AnimePage,
  search: SearchPage,
  my: RecentlyWatchedPage,
  friends: FriendsPage,
  profile: ProfilePage,
  settings: SettingsPage,
  player: PlayerPage,
};

/** The page for an id, or undefined for an id outside the table. */
export function routeFor(page: PageId): ComponentType<RoutedPageProps> | undefined {
  // Own keys only: ids such as "constructor" must not reach Object.prototype.
  return Object.hasOwn(routes, page) ? routes[page] : undefined;
}
