// The two pointer-driven bars of the control bar: the timeline and the volume bar.
import { useRef, useState, type MouseEvent, type RefObject } from "react";
import type { SkipMoment } from "../core/types";
import { formatMomentTime } from "./skips";
import { roundHalfUp } from "./progress";

/** A share as a CSS width, 0% for anything that is not a number. */
function percent(part: number, whole: number): string {
  const share = (part / whole) * 100;
  return `${Number.isFinite(share) ? Math.min(100, Math.max(0, share)) : 0}%`;
}

interface PointerBar {
  ref: RefObject<HTMLDivElement>;
  x: number;
  hover: boolean;
  /** The pointer's share of the bar's width (NaN while the bar has no width). */
  share(): number;
  handlers: {
    onMouseMove(event: MouseEvent<HTMLDivElement>): void;
    onMouseEnter(): void;
    onMouseLeave(): void;
    onTouchStart(): void;
    onTouchEnd(): void;
    onMouseDown(): void;
    onMouseUp(): void;
    onClick(): void;
  };
}

/**
 * The pointer state of one bar: where the pointer is (pixels from the left
 * edge), whether it hovers and whether the button is held. `pick` gets the
 * pointer's share of the width on a click and while dragging.
 */
function usePointerBar(pick: (share: number) => void): PointerBar {
  const ref = useRef<HTMLDivElement>(null);
  const [x, setX] = useState(0);
  const [hover, setHover] = useState(false);
  const xRef = useRef(0);
  const heldRef = useRef(false);

  const share = () => xRef.current / (ref.current?.getBoundingClientRect().width ?? 0);
  const leave = () => {
    setHover(false);
    heldRef.current = false;
  };

  return {
    ref,
    x,
    hover,
    share,
    handlers: {
      onMouseMove(event) {
        const left = ref.current?.getBoundingClientRect().left ?? 0;
        xRef.current = event.clientX - left;
        setX(xRef.current);
        if (heldRef.current) pick(share());
      },
      onMouseEnter: () => setHover(true),
      onTouchStart: () => setHover(true),
      onMouseLeave: leave,
      onTouchEnd: leave,
      onMouseDown() {
        heldRef.current = true;
      },
      onMouseUp() {
        heldRef.current = false;
      },
      onClick: () => pick(share()),
    },
  };
}

interface TimelineProps {
  time: number;
  duration: number;
  bufferTarget: number;
  skips: SkipMoment[];
  seek: (target: number | undefined) => void;
}

export function Timeline({ time, duration, bufferTarget, skips, seek }: TimelineProps) {
  const bar = usePointerBar((share) => {
    const target = duration * share;
    if (Number.isFinite(target)) seek(target);
  });
  // Measured only while the cursor shows: a measurement in every render would
  // lay the page out again at each of the position's updates.
  const width = bar.hover ? (bar.ref.current?.getBoundingClientRect().width ?? 0) : 0;
  const played = percent(time, duration);
  return (
    <div className="ui_timeline" ref={bar.ref} {...bar.handlers} data-testid="timeline">
      <div className="ui_timeline_hover_cont" />
      <div className="ui_timeline_buffer" style={{ width: percent(bufferTarget, duration) }} />
      <div className="ui_timeline_current" style={{ width: played }} />
      <div className="ui_timeline_current_current_circle" style={{ width: played }}>
        <div className="current_circle" />
      </div>
      {bar.hover && (
        <div className="ui_timeline_cursor" style={{ width: percent(bar.x, width) }}>
          <div className="cursor_time">{formatMomentTime(roundHalfUp((duration * bar.x) / width) || 0, skips)}</div>
        </div>
      )}
      {skips.map((moment) => (
        <div
          key={String(moment.id)}
          className="ui_timeline_highlight"
          style={{ left: percent(moment.from, duration), width: percent(moment.to - moment.from, duration) }}
        />
      ))}
    </div>
  );
}

interface VolumeBarProps {
  volume: number;
  setVolume: (value: number) => void;
}

export function VolumeBar({ volume, setVolume }: VolumeBarProps) {
  const bar = usePointerBar((share) => {
    if (Number.isFinite(share)) setVolume(100 * share);
  });
  const width = bar.hover ? (bar.ref.current?.getBoundingClientRect().width ?? 0) : 0;
  return (
    <div className="volume_timeline" ref={bar.ref} {...bar.handlers} data-testid="volume-bar">
      <div className="volume_timeline_current" style={{ width: `${volume}%` }}>
        <div className="current_circle" />
      </div>
      {bar.hover && <div className="volume_timeline_cursor" style={{ width: percent(bar.x, width) }} />}
    </div>
  );
}
