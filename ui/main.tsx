import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// First, so that the components' own rules follow the global ones.
import "./core/global.css";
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
