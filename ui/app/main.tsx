import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
// First, so that the components' own rules follow the global ones.
import "../core/global.css";
import { pingOnFirstCardPicture } from "../catalogue/cardPaintPing";
import { fetchWithin } from "../core/api";
import { App } from "./App";
import { RootBoundary } from "../core/ErrorBoundary";
import { revealIconsWhenLoaded } from "../core/fonts";
import { StoreProvider } from "../core/StoreProvider";

// Benchmark builds only: the start-up benchmark learns of the first painted
// UI from this request, sent at the first animation frame after React's first
// commit, so that "painted" means the screen is drawn and not an empty root.
// Vite folds the constant at build time, so every real build (where it is
// empty) drops all of it.
const benchPingUrl: unknown = import.meta.env.VITE_BENCH_PING_URL;
const benchPing = typeof benchPingUrl === "string" && benchPingUrl !== "" ? benchPingUrl : null;

function FirstPaintPing({ url }: { url: string }) {
  useEffect(() => {
    requestAnimationFrame(() => {
      fetchWithin(url, { mode: "no-cors" }, async () => undefined).catch(() => {});
    });
  }, [url]);
  return null;
}

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error('The page has no element "root"');

revealIconsWhenLoaded();

createRoot(rootElement).render(
  <StrictMode>
    <StoreProvider>
      <RootBoundary>
        <App />
      </RootBoundary>
      {benchPing !== null && <FirstPaintPing url={benchPing} />}
    </StoreProvider>
  </StrictMode>,
);

if (benchPing !== null) pingOnFirstCardPicture(`${benchPing}-card`);
