import { useEffect } from "react";

/** F12, and Ctrl (or Cmd) with Shift and I, J or C: the inspector, console and element picker; Ctrl+U: the page source. */
export function isDeveloperToolKey(event: KeyboardEvent): boolean {
  if (event.key === "F12") return true;
  const modifier = event.ctrlKey || event.metaKey;
  if (!modifier) return false;
  const key = event.key.toLowerCase();
  if (event.shiftKey) return key === "i" || key === "j" || key === "c";
  return key === "u";
}

function blockContextMenu(event: MouseEvent): void {
  event.preventDefault();
}

function blockDeveloperKeys(event: KeyboardEvent): void {
  if (!isDeveloperToolKey(event)) return;
  event.preventDefault();
  event.stopPropagation();
}

/** While mounted, the web view's context menu and developer-tool keys do nothing. Draws nothing. */
export function InspectionGuard() {
  useEffect(() => {
    // Capture phase on the window: nothing in the page sees these first.
    window.addEventListener("contextmenu", blockContextMenu, true);
    window.addEventListener("keydown", blockDeveloperKeys, true);
    return () => {
      window.removeEventListener("contextmenu", blockContextMenu, true);
      window.removeEventListener("keydown", blockDeveloperKeys, true);
    };
  }, []);
  return null;
}
