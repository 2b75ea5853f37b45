import type { ComponentType } from "react";
import { LoadingPage } from "./LoadingPage";
import type { PageId } from "./types";

/** The page the frame shows for each value of `currentPage`. */
export const routes: Partial<Record<PageId, ComponentType>> = {
  loading: LoadingPage,
};

/** The page for an id, or undefined for an id outside the table. */
export function routeFor(page: PageId): ComponentType | undefined {
  // Own keys only: ids such as "constructor" must not reach Object.prototype.
  return Object.hasOwn(routes, page) ? routes[page] : undefined;
}
