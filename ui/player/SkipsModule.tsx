// The prompt that offers to skip or watch an opening or ending, with the
// automatic choice when the user's last two visits chose the same.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import type { SkipMoment } from "../core/types";
import "./skips.css";
import {
  SKIP_COUNTDOWN_MS,
  SKIP_COUNTDOWN_TICK_MS,
  SKIP_PROMPT_LEAD_S,
  automaticAction,
  findMoment,
  readSkipHistory,
  storeSkipChoice,
  type SkipAction,
} from "./skips";

export interface SkipsModuleProps {
  skips: SkipMoment[];
  time: number;
  duration: number;
  paused: boolean;
  pausedRef: MutableRefObject<boolean>;
  buff: boolean;
  seek: (target: number | undefined) => void;
  uiOpacity: number;
  /**
   * The settings box or a side panel is open over the player: the prompt
   * would take clicks meant for it, so it hides and its countdown holds.
   */
  covered?: boolean;
}

interface Countdown {
  action: SkipAction;
  remaining: number;
}

/**
 * The longest step one tick may take off the countdown. A busy page fires the
 * 10 ms timer late, and counting ticks alone would stretch the 5 s; a page
 * that slept (a suspended machine) must not skip at once when it wakes.
 */
const MAX_TICK_STEP_MS = 250;

const BUTTONS: { action: SkipAction; label: string }[] = [
  { action: "no_skip", label: "Смотреть заставку" },
  { action: "skip", label: "Пропустить" },
];

const hasId = (moment: SkipMoment) => moment.id !== undefined && moment.id !== null;

/** Whether the moments (of the episode now playing) still include this one. */
const holds = (moments: readonly SkipMoment[], moment: SkipMoment) =>
  moments.some((entry) => entry === moment || (hasId(moment) && entry.id === moment.id));

export function SkipsModule({
  skips,
  time,
  duration,
  pausedRef,
  buff,
  seek,
  uiOpacity,
  covered = false,
}: SkipsModuleProps) {
  // The memory of one visit of the player page; the history is read once, so
  // choices made here never change whether this visit's prompts count down.
  const [history] = useState(readSkipHistory);
  const promptedIds = useRef(new Set<SkipMoment["id"]>());
  const watchedIds = useRef(new Set<SkipMoment["id"]>());
  const [prompt, setPrompt] = useState<SkipMoment | null>(null);
  const promptRef = useRef<SkipMoment | null>(null);
  const [countdown, setCountdown] = useState<Countdown | null>(null);
  const countdownRef = useRef<Countdown | null>(null);
  const timerRef = useRef<ReturnType<typeof setInterval> | null>(null);
  const lastTickAt = useRef(0);

  // The countdown's tick reads these as they are at that tick.
  const live = useRef({ time, duration, buff, seek, skips, covered });
  live.current = { time, duration, buff, seek, skips, covered };

  function stopCountdown() {
    if (timerRef.current !== null) clearInterval(timerRef.current);
    timerRef.current = null;
    countdownRef.current = null;
    setCountdown(null);
  }

  function choose(action: SkipAction) {
    const moment = promptRef.current;
    // A prompt left over from another episode or translation acts on nothing.
    if (!moment || !hasId(moment) || !holds(live.current.skips, moment)) return;
    if (action === "no_skip") {
      // The prompt goes at the next position change and never comes back this visit.
      watchedIds.current.add(moment.id);
    } else if (typeof moment.to === "number") {
      live.current.seek(moment.to);
    }
    storeSkipChoice(action, history);
  }

  function tick() {
    const current = countdownRef.current;
    if (!current) return;
    const now = performance.now();
    const step = Math.min(Math.max(now - lastTickAt.current, 0), MAX_TICK_STEP_MS);
    lastTickAt.current = now;
    const { time: position, duration: length, buff: waiting, covered: hidden } = live.current;
    const running =
      !hidden && !pausedRef.current && !waiting && !!position && Number.isFinite(length) && length > 0;
    if (!running) return;
    const next = { ...current, remaining: current.remaining - step };
    if (next.remaining <= 0) {
      stopCountdown();
      choose(next.action);
      return;
    }
    countdownRef.current = next;
    setCountdown(next);
  }

  function startCountdown(action: SkipAction) {
    stopCountdown();
    const fresh = { action, remaining: SKIP_COUNTDOWN_MS };
    countdownRef.current = fresh;
    setCountdown(fresh);
    lastTickAt.current = performance.now();
    timerRef.current = setInterval(tick, SKIP_COUNTDOWN_TICK_MS);
  }

  function showPrompt(moment: SkipMoment | null) {
    // A prompt that goes away or moves to another moment takes its countdown along.
    if (promptRef.current !== moment) stopCountdown();
    promptRef.current = moment;
    setPrompt(moment);
  }

  useEffect(() => {
    if (!time) return;
    const moment = findMoment(time, skips, SKIP_PROMPT_LEAD_S);
    if (!moment || watchedIds.current.has(moment.id)) {
      showPrompt(null);
      return;
    }
    if (moment !== promptRef.current && !promptedIds.current.has(moment.id)) {
      showPrompt(moment);
      promptedIds.current.add(moment.id);
      const action = automaticAction(history);
      if (action) startCountdown(action);
    }
    // Runs on position changes only; the moments are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- on purpose, see above
  }, [time]);

  // Another episode or translation empties or replaces the moments before
  // its video starts: a prompt for a moment no longer listed is forgotten,
  // with its countdown. (It is already gone from the render that brought
  // the new list, below; this effect only clears what that render left.)
  useEffect(() => {
    const moment = promptRef.current;
    if (moment && !holds(skips, moment)) showPrompt(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- showPrompt only reads refs and setters, which never change
  }, [skips]);

  // A closed page leaves no countdown behind.
  useEffect(() => () => {
    if (timerRef.current !== null) clearInterval(timerRef.current);
    timerRef.current = null;
  }, []);

  // Not waiting for the effect above: on a busy page that second render
  // comes late, and the prompt of the last episode would stay up meanwhile.
  if (!prompt || !holds(skips, prompt) || covered) return null;

  function pressed(action: SkipAction) {
    stopCountdown();
    choose(action);
  }

  const controlsVisible = uiOpacity > 0;
  return (
    <div className={`skips_module ${controlsVisible ? "skips_module_shown" : "skips_module_faded"}`}>
      {BUTTONS.map(({ action, label }) => (
        <button key={action} type="button" className="skips_module_button" onClick={() => pressed(action)}>
          {countdown?.action === action && (
            <span
              className="skips_module_button_overflow"
              style={{ maxWidth: `${(countdown.remaining / SKIP_COUNTDOWN_MS) * 100}%` }}
            />
          )}
          <span className="skips_module_button_label">{label}</span>
        </button>
      ))}
    </div>
  );
}
