import { useRef, useState, type ChangeEvent } from "react";
import { describeRequestError } from "../core/errors";
import { Loader } from "../core/Loader";
import type { UserInfo } from "../core/types";
import "./Friends.css";
import { FriendRequestsList } from "./FriendRequestsList";
import { FriendsList } from "./FriendsList";
import { searchUsers } from "./socialApi";
import { addCachedUsers } from "./userCache";
import { UserRow } from "./UserRow";

/** The pause after the last keystroke before the user search is sent. */
export const USER_SEARCH_DELAY_MS = 1500;

/** The page "friends": friends and received requests side by side, or a user search. */
export function FriendsPage() {
  const [text, setText] = useState("");
  const [results, setResults] = useState<UserInfo[]>([]);
  const [searching, setSearching] = useState(false);
  // The field's text for answers and timers that outlive the render they started in.
  const currentText = useRef("");
  const timer = useRef<number>();

  function search() {
    const sent = currentText.current;
    // Nothing to look for: the lists are back, and "…/search/" names no user.
    if (sent === "") {
      setSearching(false);
      return;
    }
    searchUsers(sent).then(
      (answer) => {
        const found = Array.isArray(answer?.content) ? answer.content.filter((user) => user != null) : [];
        void addCachedUsers(found);
        // A slower answer to an earlier text must not fill the results of a newer one.
        if (currentText.current !== sent) return;
        setSearching(false);
        setResults(found);
      },
      (error: unknown) => {
        console.error("Ошибка поиска пользователей:", describeRequestError(error));
        if (currentText.current === sent) setSearching(false);
      },
    );
  }

  function changed(event: ChangeEvent<HTMLInputElement>) {
    const value = event.target.value;
    currentText.current = value;
    setText(value);
    window.clearTimeout(timer.current);
    setSearching(true);
    setResults([]);
    // Not cleared when the page is left: its answer still reaches the user cache.
    timer.current = window.setTimeout(search, USER_SEARCH_DELAY_MS);
  }

  return (
    <div className="index-block friends-block">
      <input className="search_input" type="text" value={text} onChange={changed} aria-label="Поиск пользователей" />
      {text !== "" ? (
        <>
          <div className="index-page-block-title search-page-block-title">
            {`Поиск "${text}":`}
            {searching && (
              <div className="search_loader">
                <Loader size={28} />
              </div>
            )}
          </div>
          <div className="index-block-content">
            {results.map((user) => (
              <UserRow key={user.id} user={user} />
            ))}
          </div>
        </>
      ) : (
        <div className="friends-block-split-page">
          <FriendsList />
          <FriendRequestsList />
        </div>
      )}
    </div>
  );
}
