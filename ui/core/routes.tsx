import type { ComponentType } from "react";
import type { EventsRef } from "./eventsSocket";
import { AnimePage } from "../catalogue/AnimePage";
import { IndexPage } from "../catalogue/IndexPage";
import { SearchPage } from "../catalogue/SearchPage";
import { FriendsPage } from "../social/FriendsPage";
import { ProfilePage } from "../social/ProfilePage";
import { RecentlyWatchedPage } from "../social/RecentlyWatchedPage";
import { LoadingPage } from "./LoadingPage";
import type { PageId } from "./types";
import { SettingsPage } from "../settings/SettingsPage";

/** What the frame hands a page: the player gets the root's events connection. */
export interface RoutedPageProps {
  wsRef?: EventsRef;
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
};

/** The page for an id, or undefined for an id outside the table. */
export function routeFor(page: PageId): ComponentType<RoutedPageProps> | undefined {
  // Own keys only: ids such as "constructor" must not reach Object.prototype.
  return Object.hasOwn(routes, page) ? routes[page] : undefined;
}
