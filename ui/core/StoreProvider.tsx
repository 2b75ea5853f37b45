import type { ReactNode } from "react";
import { Provider } from "react-redux";
import { store } from "./store";

/** Makes the one store of the UI available to everything below it. */
export function StoreProvider({ children }: { children: ReactNode }) {
  return <Provider store={store}>{children}</Provider>;
}
