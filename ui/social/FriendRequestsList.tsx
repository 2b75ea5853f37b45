import { useEffect, useState, type MouseEvent } from "react";
import { describeRequestError } from "../core/errors";
import { Loader } from "../core/Loader";
import { fetchReceivedRequests, FRIENDS_PAGE_SIZE, requestFriendship } from "./socialApi";
import type { FriendRequest } from "./types";
import { addCachedUsers } from "./userCache";
import { ListTitle, UserRow } from "./UserRow";

const ACCEPT_LABEL = "Принять";

// A click on the button (or the spinner in its place) must not open the profile.
const keepInside = (event: MouseEvent) => event.stopPropagation();

/** Accepts one received request; after one try it only shows how that went. */
export function AcceptRequestButton({ request }: { request: FriendRequest }) {
  const [label, setLabel] = useState(ACCEPT_LABEL);
  const [sending, setSending] = useState(false);

  async function accept(event: MouseEvent) {
    keepInside(event);
    if (label !== ACCEPT_LABEL || sending) return;
    setSending(true);
    try {
      // The service accepts by the sender's name, not by the request's id.
      await requestFriendship(request.sender.username);
      setLabel("Заявка принята");
    } catch (error) {
      console.error("Ошибка принятия заявки:", describeRequestError(error));
      setLabel("Ошибка");
    } finally {
      setSending(false);
    }
  }

  if (sending) {
    return (
      <div onClick={keepInside}>
        <Loader />
      </div>
    );
  }
  return (
    <button type="button" className="button-dark" onClick={(event) => void accept(event)}>
      {label}
    </button>
  );
}

/** The first five friend requests the signed-in user has received. */
export function FriendRequestsList() {
  const [requests, setRequests] = useState<FriendRequest[]>();
  const [loading, setLoading] = useState(false);

  useEffect(() => {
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
              <AcceptRequestButton request={request} />
            </div>
          </UserRow>
        ))
      )}
    </div>
  );
}
