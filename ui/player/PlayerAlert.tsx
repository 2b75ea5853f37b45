// The message bubble at the top of the player.
import { useEffect, useRef } from "react";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { selectPlayerMessage, setPlayerMessage } from "../core/store";
import "./overlays.css";

/** How long a message stays before a timer clears whatever is showing. */
export const PLAYER_MESSAGE_LIFETIME_MS = 10_000;

export interface PlayerAlertProps {
  /**
   * Why nothing plays: shown until the player takes it back, whatever the
   * timers do to the store's message (they would leave a silent black page).
   */
  lasting?: string | null;
}

export function PlayerAlert({ lasting = null }: PlayerAlertProps = {}) {
  const dispatch = useAppDispatch();
  const message = useAppSelector(selectPlayerMessage);
  const shown = lasting || message;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  // One timer per new message, never cancelled while the player stays open:
  // each clears whatever message shows when it fires.
  useEffect(() => {
    if (!message) return;
    const pending = timers.current;
    const timer = setTimeout(() => {
      pending.delete(timer);
      dispatch(setPlayerMessage(""));
    }, PLAYER_MESSAGE_LIFETIME_MS);
    pending.add(timer);
  }, [message, dispatch]);

  // A closed player's timers must not clear the message of the next player.
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return (
    <div className={shown ? "player_alert" : "player_alert hidden"} role="status">
      {shown}
    </div>
  );
}
