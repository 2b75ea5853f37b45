import { render, renderHook, type RenderOptions } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { Provider } from "react-redux";
import { makeStore, type AppStore, type RootState } from "../core/store";
import type { CommonFields } from "../core/store";

interface ProviderOptions extends Omit<RenderOptions, "queries"> {
  /** Fields of the slice to start from; the rest keep their initial values. */
  preloadedState?: Partial<CommonFields>;
  store?: AppStore;
}

/** The initial slice state with some fields replaced, shaped as the store's root. */
export function stateWith(fields: Partial<CommonFields>): RootState {
  const initial = makeStore().getState();
  return { common: { common: { ...initial.common.common, ...fields } } };
}

/** Renders under a fresh store of its own, the same way the app's provider does. */
export function renderWithProviders(
  ui: ReactElement,
  { preloadedState = {}, store = makeStore(stateWith(preloadedState)), ...options }: ProviderOptions = {},
) {
  function Wrapper({ children }: { children: ReactNode }) {
    return <Provider store={store}>{children}</Provider>;
  }
  return { store, ...render(ui, { wrapper: Wrapper, ...options }) };
}

/** Runs a hook under a fresh store of its own, as a component of the app would. */
export function renderHookWithProviders<Result, Props>(
  hook: (props: Props) => Result,
  {
    preloadedState = {},
    store = makeStore(stateWith(preloadedState)),
    initialProps,
  }: { preloadedState?: Partial<CommonFields>; store?: AppStore; initialProps?: Props } = {},
) {
  function Wrapper({ children }: { children: ReactNode }) {
    return <Provider store={store}>{children}</Provider>;
  }
  return { store, ...renderHook(hook, { wrapper: Wrapper, initialProps }) };
}
