import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./core/global.css";

function App() {
  return <div className="app" data-testid="app-root">velmora</div>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
