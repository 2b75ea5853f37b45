import { useEffect, useRef, useState, type MouseEvent } from "react";
import { isPathSegment } from "../core/pathSegment";
import { describeRequestError } from "../core/errors";
import { Loader } from "../core/Loader";
import { fetchReceivedRequests, FRIENDS_PAGE_SIZE, requestFriendship } from "./socialApi";
import type { FriendRequest } from "./types";
import { addCachedUsers } from "./userCache";
import { ListTitle, UserRow } from "./UserRow";

const ACCEPT_LABEL = "Принять";

/**
 * Accepts one received request; after one try it only shows how that went.
 * The button keeps its box while the request is out, with the spinner inside
 * it, so that a second click lands on the button (which ignores it) rather
 * than on the row, which would open the sender's profile.
 */
export function AcceptRequestButton({ request }: { request: FriendRequest }) {
  const [label, setLabel] = useState(ACCEPT_LABEL);
  const [sending, setSending] = useState(false);
  // Set at once, so that a click arriving before the next render is ignored too.
  const busy = useRef(false);

  async function accept(event: MouseEvent) {
    event.stopPropagation();
    if (label !== ACCEPT_LABEL || busy.current) return;
    busy.current = true;
    setSending(true);
    try {
      // The service accepts by the sender's name, not by the request's id.
      await requestFriendship(request.sender.username);
      setLabel("Заявка принята");
    } catch (error) {
      console.error("Ошибка принятия заявки:", describeRequestError(error));
      setLabel("Ошибка");
    } finally {
      busy.current = false;
      setSending(false);
    }
  }

  return (
    <button
      type="button"
      className={sending ? "button-dark accept-request sending" : "button-dark accept-request"}
      aria-busy={sending}
      onClick={(event) => void accept(event)}
    >
      <span className="accept-request-label">{label}</span>
      {sending && <Loader />}
    </button>
  );
}

/** The first five friend requests the signed-in user has received. */
export function FriendRequestsList() {
  const [requests, setRequests] = useState<FriendRequest[]>();
  const [loading, setLoading] = useState(false);
  const asked = useRef(false);

  useEffect(() => {
    // Once per mount, also when strict mode runs the effect twice.
    if (asked.current) return;
    asked.current = true;
    setLoading(true);
    fetchReceivedRequests().then(
      (answer) => {
        const list = Array.isArray(answer)
          ? answer.filter((request) => request?.sender != null).slice(0, FRIENDS_PAGE_SIZE)
          : [];
        setRequests(list);
        setLoading(false);
        void addCachedUsers(list.map((request) => request.sender));
      },
      (error: unknown) => {
        console.error("Ошибка загрузки заявок:", describeRequestError(error));
        setLoading(false);
      },
    );
  }, []);

  return (
    <div className="friends-block-content">
      <ListTitle title="Заявки в друзья" />
      {loading ? (
        <Loader />
      ) : (
        requests?.map((request) => (
          <UserRow key={request.id} user={request.sender}>
            <div className="friend-requests-buttons">
              {/* Without a usable sender name there is nothing to accept by. */}
              {isPathSegment(request.sender.username) && <AcceptRequestButton request={request} />}
            </div>
          </UserRow>
        ))
      )}
    </div>
  );
}
