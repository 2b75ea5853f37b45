import { useEffect, useRef, useState } from "react";
import { describeRequestError } from "../core/errors";
import { Loader } from "../core/Loader";
import { LIST_BOUNDS, warnListCut } from "../core/readers";
import { presenceText } from "./presenceText";
import { fetchFriends, fetchPresence, FRIENDS_PAGE_SIZE } from "./socialApi";
import type { FriendList, PresenceEntry } from "./types";
import { addCachedUsers } from "./userCache";
import { ListTitle, UserRow } from "./UserRow";

/** How many pages a friend count needs; none for a missing or zero count. */
function pagesNeeded(count: unknown): number {
  const total = Number(count);
  return Number.isFinite(total) && total > 0 ? Math.ceil(total / FRIENDS_PAGE_SIZE) : 0;
}

/** How many pager items a friend count gets: the pages it needs, at most the pager's bound. */
export function pageCount(count: unknown): number {
  return Math.min(pagesNeeded(count), LIST_BOUNDS.friendPages);
}

/** The signed-in user's friends, five a page, each with what they watch or their level. */
export function FriendsList() {
  const [list, setList] = useState<FriendList>();
  const [presence, setPresence] = useState<PresenceEntry[]>([]);
  const [loading, setLoading] = useState(false);
  // Read by clicks between renders, so kept outside the render state too.
  const shownPage = useRef(0);
  const hasList = useRef(false);
  // The list on screen; a presence answer is kept only while its list is.
  const shownList = useRef<FriendList>();
  const firstPageAsked = useRef(false);

  async function load(page: number) {
    // The page already shown (or still remembered after its failed load) is not asked again.
    if (page === shownPage.current && hasList.current) return;
    setLoading(true);
    shownPage.current = page;
    let answer: FriendList;
    try {
      answer = await fetchFriends(page);
    } catch (error) {
      console.error("Ошибка загрузки друзей:", describeRequestError(error));
      setLoading(false);
      return;
    }
    const content = Array.isArray(answer?.content) ? answer.content.filter((link) => link?.target != null) : [];
    const needed = pagesNeeded(answer?.count);
    if (needed > LIST_BOUNDS.friendPages) warnListCut("friendPages", needed - LIST_BOUNDS.friendPages);
    hasList.current = true;
    const shown = { ...answer, content };
    shownList.current = shown;
    setList(shown);
    setLoading(false);

    const friends = content.map((link) => link.target);
    fetchPresence(friends.map((user) => user.username)).then(
      (entries) => {
        // A slow answer for a page the user has already left must not replace the newer page's.
        if (shownList.current === shown && Array.isArray(entries)) setPresence(entries);
      },
      (error: unknown) => console.error("Ошибка загрузки статусов:", describeRequestError(error)),
    );
    void addCachedUsers(friends);
  }

  useEffect(() => {
    // Page 0 once per mount; later pages only on a click. Strict mode runs
    // this effect twice on one mount, and the answer to the first request is
    // still out then, so the page shown says nothing yet: the flag does.
    if (firstPageAsked.current) return;
    firstPageAsked.current = true;
    void load(0);
  }, []);

  const pages = Array.from({ length: pageCount(list?.count) }, (_, index) => index);
  return (
    <div className="friends-block-content">
      <ListTitle title="Друзья " count={list?.count ?? ""} />
      {loading ? (
        <Loader />
      ) : (
        <>
          {list?.content.map((link) => (
            <UserRow
              key={link.target.id}
              user={link.target}
              status={presenceText(presence, link.target.username)}
            />
          ))}
          {pages.length > 0 && (
            <div className="pages-list">
              {pages.map((page) => (
                <div key={page} className="pages-list-page" role="button" onClick={() => void load(page)}>
                  {page + 1}
                </div>
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}
