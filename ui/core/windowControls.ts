import { invoke } from "./bridge";

// The window has no system decorations: the title bar asks the host's window
// service for what the decorations would do. A failed operation shows nothing.
function windowOperation(operation: string): void {
  invoke<null>(`plugin:window|${operation}`, {}).catch((error: unknown) => {
    console.error(`Window operation ${operation} failed:`, error);
  });
}

export const minimizeWindow = (): void => windowOperation("minimize");
export const toggleMaximizeWindow = (): void => windowOperation("toggle_maximize");
export const closeWindow = (): void => windowOperation("close");
export const startDraggingWindow = (): void => windowOperation("start_dragging");
/** The double press on the drag region. */
export const dragRegionToggleMaximize = (): void => windowOperation("internal_toggle_maximize");
