// The bottom-row button that jumps forward by the user's skip length.
import { useEffect, useState } from "react";
import "./skips.css";
import { DEFAULT_SKIP_TIME, getSkipTime } from "../core/playerPreferences";

export interface ManualSkipButtonProps {
  seek: (target: number | undefined) => void;
  time: number;
}

export function ManualSkipButton({ seek, time }: ManualSkipButtonProps) {
  // Read once per player page: a change on the settings page counts from the next visit.
  const [skipTime, setSkipTime] = useState(DEFAULT_SKIP_TIME);
  useEffect(() => setSkipTime(getSkipTime()), []);

  return (
    <div
      className="bottom_row_episodes bottom_row_part no350 manual_skip_button"
      role="button"
      onClick={() => seek(time + skipTime)}
    >
      <div className="bottom_row_episodes_icon">
        <span className="material-symbols-rounded">fast_forward</span>
        <span>{`+${skipTime} (сек)`}</span>
      </div>
    </div>
  );
}
