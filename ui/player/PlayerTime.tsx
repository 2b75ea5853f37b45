// The position and length in the middle of the control bar; a click copies a
// description of the current moment.
import { formatDuration } from "../core/format";
import { useAppSelector } from "../core/hooks";
import { WEBSITE_BASE } from "../core/settings";
import { selectCurrentAnime, selectCurrentEpisode } from "../core/store";
import type { Anime, Episode } from "../core/types";
import "./overlays.css";

export interface PlayerTimeProps {
  time: number;
  duration: number;
  buff: boolean;
  /** The video waits at its position for a click on play: its times show, even at 0:00. */
  ready?: boolean;
}

/** The four lines a click puts on the clipboard. */
export function momentDescription(time: number, duration: number, anime?: Anime, episode?: Episode): string {
  return [
    `Момент: ${formatDuration(Math.round(time))} / ${formatDuration(Math.round(duration))}`,
    `Аниме: ${anime?.titles?.russian ?? ""}`,
    `Эпизод: ${episode?.number ?? ""}`,
    `Смотри на ${new URL(WEBSITE_BASE).host}`,
  ].join("\n");
}

export function PlayerTime({ time, duration, buff, ready = false }: PlayerTimeProps) {
  const anime = useAppSelector(selectCurrentAnime);
  const episode = useAppSelector(selectCurrentEpisode);
  const loading = ready ? !Number.isFinite(duration) : !duration || !time || buff;

  function copy() {
    let text: string;
    try {
      text = momentDescription(time, duration, anime, episode);
    } catch (error) {
      console.error("Не удалось составить описание момента:", error);
      return;
    }
    // A refused clipboard write changes nothing for the user.
    navigator.clipboard?.writeText(text).catch(() => {});
  }

  return (
    <p className="time_time" onClick={copy}>
      {loading ? (
        "загрузка..."
      ) : (
        <>
          <span className="time_time_current">{formatDuration(Math.round(time))}</span>
          <span className="time_time_div">/</span>
          <span className="time_time_duration">{formatDuration(Math.round(duration))}</span>
        </>
      )}
    </p>
  );
}
