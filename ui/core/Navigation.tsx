import { useState, type MouseEvent } from "react";
import "./Navigation.css";
import { useAppDispatch, useAppSelector } from "./hooks";
import { signOut } from "./session";
import { Picture } from "./Picture";
import { selectCurrentPage, selectUserInfo, setPage, setPageProps } from "./store";
import type { PageId } from "./types";
import { useUploadedPicture } from "./uploadedPictures";
import { avatarUrl } from "./userPictures";

const PAGE_BUTTONS: { label: string; icon: string; page: PageId }[] = [
  { label: "Поиск", icon: "search", page: "search" },
  { label: "Главная", icon: "home", page: "index" },
  { label: "Библиотека", icon: "bookmark", page: "my" },
  { label: "Друзья", icon: "group_search", page: "friends" },
];


/** The side navigation of the signed-in frame; absent on the player page. */
export function Navigation() {
  const dispatch = useAppDispatch();
  const currentPage = useAppSelector(selectCurrentPage);
  const userInfo = useAppSelector(selectUserInfo);
  const [hover, setHover] = useState(false);
  const [settingsHover, setSettingsHover] = useState(false);
  const uploadedAvatar = useUploadedPicture(userInfo?.username, "avatar");

  if (currentPage === "player") return null;

  const shown = (className: string) => `${className} closed_no_display${hover ? " hover" : ""}`;
  const username = userInfo?.username ?? "";

  function openProfile() {
    if (settingsHover) return;
    dispatch(setPageProps({ username }));
    dispatch(setPage("profile"));
  }

  function openSettings(event: MouseEvent) {
    // A click that lands as the pointer arrives comes before the hover flag is
    // drawn: the block around must not get it and open the profile over the settings.
    event.stopPropagation();
    dispatch(setPageProps({ username }));
    dispatch(setPage("settings"));
  }

  function signOutClicked(event: MouseEvent) {
    // Signing out must not also open the profile through the block around it.
    event.stopPropagation();
    signOut(dispatch);
  }

  return (
    <nav className="navigation" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <div className="navigation-content">
        <div className="navigation-content-group" />
        <div className="navigation-content-group">
          {PAGE_BUTTONS.map(({ label, icon, page }) => (
            <button
              key={page}
              type="button"
              className={`navigation-button${currentPage === page ? " active" : ""}`}
              onClick={() => dispatch(setPage(page))}
            >
              <span className="material-symbols-rounded">{icon}</span>
              <span className={shown("navigation-button-label")}>{label}</span>
            </button>
          ))}
        </div>
        <div className="navigation-content-group">
          <div className={shown("nav-user")} onClick={openProfile}>
            <div className="nav-user-left">
              <Picture className="nav-user-avatar" src={uploadedAvatar ?? avatarUrl(username)} />
              <div className="nav-user-info">
                <p className="nav-user-info-username">{username}</p>
                <p className="nav-user-info-info">{`${userInfo?.level ?? ""} уровень`}</p>
              </div>
            </div>
            <div className="nav-user-right">
              <div
                className="nav-user-exit nav-user-settings"
                role="button"
                onMouseEnter={() => setSettingsHover(true)}
                onMouseLeave={() => setSettingsHover(false)}
                onClick={openSettings}
              >
                <span className="material-symbols-rounded">settings</span>
              </div>
              <div className="nav-user-exit" role="button" onClick={signOutClicked}>
                <span className="material-symbols-rounded">logout</span>
              </div>
            </div>
          </div>
        </div>
      </div>
    </nav>
  );
}
