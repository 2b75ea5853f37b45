import type { ReactNode } from "react";
import { useAppDispatch } from "../core/hooks";
import { Picture } from "../core/Picture";
import { setPage, setPageProps } from "../core/store";
import { avatarUrl } from "../core/userPictures";
import type { UserInfo } from "../core/types";

interface UserRowProps {
  user: UserInfo;
  /** What the user is doing; the level tag shows when it is empty. */
  status?: string;
  /** Controls at the end of the row. */
  children?: ReactNode;
}

/** A person on the friends page; a click opens their profile. */
export function UserRow({ user, status, children }: UserRowProps) {
  const dispatch = useAppDispatch();

  function openProfile() {
    dispatch(setPageProps({ username: user.username }));
    dispatch(setPage("profile"));
  }

  return (
    <div className="friends-block-element" onClick={openProfile}>
      <Picture className="friends-block-element-avatar" src={avatarUrl(user.username)} />
      <div className="friends-block-element-main-info">
        <p className="friends-block-element-main-info-username">{user.username}</p>
        {status ? (
          <p className="friends-block-element-main-info-plays" title={status}>
            {status}
          </p>
        ) : (
          <div className="friends-block-element-main-info-tags">
            <span className="friends-block-element-main-info-tag">{`${user.level ?? ""} уровень`}</span>
          </div>
        )}
      </div>
      {children}
    </div>
  );
}

/** The heading of a list column: a title and, in grey, a count in parentheses. */
export function ListTitle({ title, count }: { title: string; count?: ReactNode }) {
  return (
    <div className="index-page-block-title search-page-block-title">
      {title}
      {count !== undefined && <span className="friends-block-count">({count})</span>}
    </div>
  );
}
