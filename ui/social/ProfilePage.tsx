import { useEffect, useRef, useState } from "react";
import { isBlank } from "../core/blank";
import { describeRequestError } from "../core/errors";
import { useAppSelector } from "../core/hooks";
import { Loader } from "../core/Loader";
import { Picture } from "../core/Picture";
import { selectPageProps, selectUserInfo } from "../core/store";
import type { UserInfo } from "../core/types";
import { rememberUploadedPicture, useUploadedPicture } from "../core/uploadedPictures";
import { avatarUrl, bannerUrl } from "../core/userPictures";
import { FriendshipButton } from "./FriendshipButton";
import { presenceText } from "./presenceText";
import "./Profile.css";
import { AvatarPicker, BannerPicker } from "./ProfilePickers";
import { fetchPresence, fetchUser } from "./socialApi";
import type { PresenceEntry, UploadKind } from "./types";
import type { UploadOutcome } from "./upload";
import { findCachedUser, putCachedUser } from "./userCache";

function isUser(value: unknown): value is UserInfo {
  return typeof value === "object" && value !== null && typeof (value as UserInfo).username === "string";
}

/** Shown in place of the profile when there is none to show and none is coming. */
export const PROFILE_FAILED_TEXT = "Не удалось загрузить профиль";

/** The page "profile": the user named by the page parameter `username`. */
export function ProfilePage() {
  const me = useAppSelector(selectUserInfo);
  const pageProps = useAppSelector(selectPageProps);
  const username = typeof pageProps?.username === "string" ? pageProps.username : "";
  const [user, setUser] = useState<UserInfo>();
  // No user can be shown: none is named, or the service gave none and the cache had none.
  const [failed, setFailed] = useState(false);
  const [presence, setPresence] = useState<PresenceEntry[]>();
  const presenceAsked = useRef(false);
  const [upload, setUpload] = useState<UploadOutcome>();
  const uploadedBanner = useUploadedPicture(user?.username, "banner");
  const uploadedAvatar = useUploadedPicture(user?.username, "avatar");

  useEffect(() => {
    setFailed(false);
    // A name that draws nothing names nobody: there is no profile to wait for.
    if (isBlank(username)) {
      setFailed(true);
      return;
    }
    if (me && username === me.username) {
      setUser(me);
      return;
    }
    let live = true;
    void (async () => {
      const cached = await findCachedUser(username);
      if (live && cached) setUser(cached);
      try {
        const fresh = await fetchUser(username);
        if (!isUser(fresh)) throw new TypeError("users/info answered no user");
        void putCachedUser(fresh);
        if (live) setUser(fresh);
      } catch (error) {
        console.error("Ошибка загрузки пользователя:", describeRequestError(error));
        // A cached record stays shown; without one the spinner would wait for nothing.
        if (live && !cached) setFailed(true);
      }
    })();
    return () => {
      live = false;
    };
  }, [username, me]);

  useEffect(() => {
    if (!user || presence || presenceAsked.current) return;
    presenceAsked.current = true;
    fetchPresence([user.username]).then(
      (entries) => setPresence(Array.isArray(entries) ? entries : []),
      (error: unknown) => {
        // Asked again at the next change of the user record.
        presenceAsked.current = false;
        console.error("Ошибка загрузки статуса:", describeRequestError(error));
      },
    );
  }, [user, presence]);

  function uploaded(kind: UploadKind, outcome: UploadOutcome) {
    setUpload(outcome);
    // Shown from now on, here and in the navigation, also after the page is left.
    if (outcome.preview && me) rememberUploadedPicture(me.username, kind, outcome.preview);
  }

  if (!user) {
    return (
      <div className="index-block profile-block">
        {failed ? (
          <p className="profile-load-failed" role="alert">
            {PROFILE_FAILED_TEXT}
          </p>
        ) : (
          <Loader />
        )}
      </div>
    );
  }

  const own = Boolean(me) && user.id === me?.id;
  const status = presenceText(presence ?? []);
  const showFriendship = Boolean(me) && user.username !== me?.username;
  return (
    <div className="index-block profile-block">
      <div className="profile-banner">
        {own && <BannerPicker onUploaded={uploaded} />}
        <Picture className="profile-banner-image" src={uploadedBanner ?? bannerUrl(user.username)} />
      </div>
      <div className="profile-avatar-block">
        <div className="profile-avatar-avatar">
          {own && <AvatarPicker onUploaded={uploaded} />}
          <Picture className="profile-avatar-avatar-image" src={uploadedAvatar ?? avatarUrl(user.username)} />
        </div>
        <div className="profile-avatar-block-info">
          <p className="profile-avatar-block-info-username">
            <span className="profile-avatar-block-info-at">@</span>
            <span className="profile-avatar-block-info-name" title={user.username}>
              {user.username}
            </span>
            {own && (
              <span className="hint">
                <span className="material-symbols-rounded">arrow_left_alt</span>
                это ваше имя пользователя
              </span>
            )}
          </p>
          <p className="profile-element-main-info-plays" title={status || undefined}>
            {status}
          </p>
          {own && upload && (
            <p className={`profile-upload-notice${upload.ok ? "" : " failed"}`} role="status">
              {upload.text}
            </p>
          )}
          <div className="profile-avatar-block-info-buttons">
            {showFriendship && <FriendshipButton key={user.username} data={user} />}
          </div>
        </div>
      </div>
      <div className="profile-under-cards-block">
        <div className="profile-card">
          <p className="profile-card-bg">Уровень</p>
          <div className="profile-card-row" />
          <div className="profile-card-row">
            <p className="profile-card-left">Уровень</p>
            <p className="profile-card-right">{user.level}</p>
          </div>
        </div>
      </div>
    </div>
  );
}
