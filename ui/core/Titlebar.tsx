import type { MouseEvent } from "react";
import "./Titlebar.css";
import { useAppDispatch } from "./hooks";
import { setPage, setPageProps } from "./store";
import {
  closeWindow,
  dragRegionToggleMaximize,
  minimizeWindow,
  startDraggingWindow,
  toggleMaximizeWindow,
} from "./windowControls";

function TitlebarButton({ icon, onClick }: { icon: string; onClick: () => void }) {
  return (
    <div className="titlebar-button" role="button" onClick={onClick}>
      <span className="material-symbols-rounded">{icon}</span>
    </div>
  );
}

/** The client's own title bar: the window has no system decorations. */
export function Titlebar() {
  const dispatch = useAppDispatch();

  // Only the bar's free space moves the window; its parts and buttons do not.
  function onBarMouseDown(event: MouseEvent<HTMLDivElement>) {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    if (event.detail === 2) dragRegionToggleMaximize();
    else startDraggingWindow();
  }

  function goHome() {
    dispatch(setPage("index"));
    dispatch(setPageProps());
  }

  return (
    <div className="titlebar" data-drag-region="" onMouseDown={onBarMouseDown}>
      <div className="titlebar-part titlebar-left">
        <TitlebarButton icon="home" onClick={goHome} />
      </div>
      <div className="titlebar-part titlebar-right">
        <TitlebarButton icon="minimize" onClick={minimizeWindow} />
        <TitlebarButton icon="stop" onClick={toggleMaximizeWindow} />
        <TitlebarButton icon="close" onClick={closeWindow} />
      </div>
    </div>
  );
}
