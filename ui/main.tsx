import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./core/App";
import { StoreProvider } from "./core/StoreProvider";
import "./core/global.css";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error('The page has no element "root"');

createRoot(rootElement).render(
  <StrictMode>
    <StoreProvider>
      <App />
    </StoreProvider>
  </StrictMode>,
);
