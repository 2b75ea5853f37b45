import { useEffect, useState } from "react";
import { describeRequestError } from "../core/errors";
import { Loader } from "../core/Loader";
import type { UserInfo } from "../core/types";
import { fetchFriendshipStatus, removeFriend, requestFriendship } from "./socialApi";
import type { FriendshipStatus } from "./types";

/** The label of each status; any other status shows an empty button. */
export const FRIENDSHIP_LABELS: Readonly<Record<string, string>> = {
  none: "Добавить в друзья",
  friend: "Удалить из друзей",
  sended: "Заявка отправлена",
  received: "Предлагает подружиться",
};

/** How a click changes the relation with `username`: the call and the status after it, or nothing. */
function actionFor(status: FriendshipStatus, username: string): { send: () => Promise<void>; next: FriendshipStatus } | null {
  switch (status) {
    case "none":
      return { send: () => requestFriendship(username), next: "sended" };
    case "received":
      return { send: () => requestFriendship(username), next: "friend" };
    case "friend":
      return { send: () => removeFriend(username), next: "none" };
    default:
      return null;
  }
}

/**
 * Shows and changes how the signed-in user stands with another user. The
 * status is asked once per mount; later it changes only through the clicks.
 */
export function FriendshipButton({ data }: { data: UserInfo }) {
  const [status, setStatus] = useState<FriendshipStatus>("none");
  const [busy, setBusy] = useState(true);

  useEffect(() => {
    let live = true;
    setBusy(true);
    fetchFriendshipStatus(data.username).then(
      (answer) => {
        if (!live) return;
        setStatus(String(answer));
        setBusy(false);
      },
      // Without a status there is nothing safe to offer: the spinner stays.
      (error: unknown) => console.error("Ошибка загрузки статуса дружбы:", describeRequestError(error)),
    );
    return () => {
      live = false;
    };
  }, [data.username]);

  async function clicked() {
    const action = actionFor(status, data.username);
    if (!action) return;
    setBusy(true);
    try {
      await action.send();
      setStatus(action.next);
    } catch (error) {
      console.error("Ошибка изменения дружбы:", describeRequestError(error));
    } finally {
      setBusy(false);
    }
  }

  if (busy) return <Loader />;
  return (
    <button type="button" className="button-dark" onClick={() => void clicked()}>
      {FRIENDSHIP_LABELS[status] ?? ""}
    </button>
  );
}
