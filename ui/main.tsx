import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// First, so that the components' own rules follow the global ones.
import "./core/global.css";
import { pingOnFirstCardPicture } from "./catalogue/cardPaintPing";
import { App } from "./core/App";
import { StoreProvider } from "./core/StoreProvider";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error('The page has no element "root"');

createRoot(rootElement).render(
  <StrictMode>
    <StoreProvider>
      <App />
    </StoreProvider>
  </StrictMode>,
);

// Benchmark builds only: the start-up benchmark learns of the first painted
// frame from this request. Vite folds the constant at build time, so every
// real build (where it is empty) drops the whole block.
const benchPingUrl: unknown = import.meta.env.VITE_BENCH_PING_URL;
if (typeof benchPingUrl === "string" && benchPingUrl !== "") {
  requestAnimationFrame(() => {
    fetch(benchPingUrl, { mode: "no-cors" }).catch(() => {});
  });
  pingOnFirstCardPicture(`${benchPingUrl}-card`);
}
