// The page "player": plays the episodes of the title in `currentAnime`,
// reports the position to the service and lays out the control surface.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ErrorBoundary } from "../core/ErrorBoundary";
import type { EventsRef } from "../core/eventsSocket";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { Loader } from "../core/Loader";
import {
  selectCurrentEpisode,
  selectCurrentEpisodes,
  selectCurrentQuality,
  selectCurrentTranslation,
  selectFullscreen,
  setCurrentEpisode,
  setPlayerMessage,
} from "../core/store";
import type { Quality } from "../core/types";
import { isKnownDuration, SEEK_STEP_S, seekTarget, toggleFullScreen, togglePictureInPicture } from "./controls";
import { createPlayback, type Playback } from "./engine";
import { hlsLibrary } from "./hlsLibrary";
import { ManualSkipButton } from "./ManualSkipButton";
import { PlayerAlert } from "./PlayerAlert";
import { Timeline, VolumeBar } from "./PlayerBars";
import { PlayerSettingsMenu } from "./PlayerSettingsMenu";
import { PlayerTime } from "./PlayerTime";
import { findNextEpisode } from "./progress";
import { SkipsModule } from "./SkipsModule";
import type { PlaybackState } from "./types";
import { useEpisodeChoice } from "./useEpisodeChoice";
import { useHideTimer } from "./useHideTimer";
import { usePlayerKeys } from "./usePlayerKeys";
import { usePlayerVolume } from "./usePlayerVolume";
import { useProgressSaving } from "./useProgressSaving";
import { useRecoveryRecord } from "./useRecoveryRecord";
import { useSkipMoments } from "./useSkipMoments";
import { useSourceResolution } from "./useSourceResolution";
import "./Player.css";

export { prefetchOpening } from "./openingPrefetch";

// Parts that show nothing of the position: the time updates, four a second
// while playing, re-render only what does.
const StillAlert = memo(PlayerAlert);
const StillSettingsMenu = memo(PlayerSettingsMenu);
const StillVolumeBar = memo(VolumeBar);

const MUTE_RESTORE_VOLUME = 75;

interface Shown {
  time: number;
  duration: number;
  paused: boolean;
  buffering: boolean;
  bufferTarget: number;
}

function shownOf(state: PlaybackState): Shown {
  const { currentTime: time, duration, paused, buffering, bufferTarget } = state;
  return { time, duration, paused, buffering, bufferTarget };
}

function sameShown(a: Shown, b: Shown): boolean {
  return (
    Object.is(a.time, b.time) &&
    Object.is(a.duration, b.duration) &&
    a.paused === b.paused &&
    a.buffering === b.buffering &&
    Object.is(a.bufferTarget, b.bufferTarget)
  );
}

function qualityBadge(quality: Quality | undefined): string {
  const number = Number(quality?.quality);
  if (number === 720 || number === 1080) return "HD";
  if (number === 2160) return "4K";
  return "";
}

/** The frame hands the player the root's events connection, which carries the watch position. */
export interface PlayerProps {
  wsRef?: EventsRef;
}

export function Player({ wsRef }: PlayerProps) {
  const dispatch = useAppDispatch();
  const episodes = useAppSelector(selectCurrentEpisodes);
  const episode = useAppSelector(selectCurrentEpisode);
  const translation = useAppSelector(selectCurrentTranslation);
  const currentQuality = useAppSelector(selectCurrentQuality);
  const fullscreen = useAppSelector(selectFullscreen);

  const playbackRef = useRef<PlaybackState>({
    video: null,
    engine: null,
    currentTime: 0,
    duration: 3599,
    paused: true,
    buffering: false,
    bufferTarget: 0,
  });
  const [shown, setShown] = useState<Shown>(() => shownOf(playbackRef.current));
  const pausedRef = useRef(true);
  const [settingsMenuState, setSettingsMenuState] = useState("");
  const [speed, setSpeed] = useState(1);
  const [volume, setVolume] = usePlayerVolume(playbackRef);
  /** Why nothing plays until the user picks another episode, translation or quality; null while something may. */
  const [halt, setHalt] = useState<string | null>(null);
  /** The video refused to start by itself: no loading shows, and the play button waits for a click. */
  const [awaitingClick, setAwaitingClick] = useState(false);
  const { uiOpacity, showControls, startHideTimer } = useHideTimer(playbackRef);
  const fullscreenRef = useRef(fullscreen);
  fullscreenRef.current = fullscreen;

  const publish = useCallback(() => {
    const state = playbackRef.current;
    pausedRef.current = state.paused;
    const next = shownOf(state);
    setShown((previous) => (sameShown(previous, next) ? previous : next));
  }, []);

  const playback: Playback = useMemo(
    () =>
      createPlayback({
        state: playbackRef.current,
        Hls: hlsLibrary,
        publish,
        setPlayerMessage: (message) => dispatch(setPlayerMessage(message)),
        setHalt,
        setVolume,
        startHideTimer,
        setAwaitingClick,
      }),
    [dispatch, publish, setVolume, startHideTimer],
  );

  const videoRef = useCallback((video: HTMLVideoElement | null) => {
    playbackRef.current.video = video;
  }, []);

  const seek = useCallback(
    (target: number | undefined) => {
      const state = playbackRef.current;
      const video = state.video;
      if (!video) return;
      const position = seekTarget(target, state.duration);
      if (position === null) return;
      playback.seekTo(position);
      state.currentTime = position;
      publish();
    },
    [playback, publish],
  );

  // A seek the user asks for (keys, timeline, centre buttons) needs the
  // video's length: before it is known, → gives min(0, t + 10) and a click
  // 0 × x, both 0:00, and either would replace the start's pending resume
  // position, which the next progress save would then overwrite. Ignored.
  const userSeek = useCallback(
    (target: number | undefined) => {
      if (isKnownDuration(playbackRef.current.duration)) seek(target);
    },
    [seek],
  );

  const playOrPause = useCallback(() => {
    const state = playbackRef.current;
    const video = state.video;
    showControls();
    if (!video || playback.togglePlayOfHeldStart()) return;
    if (video.paused) {
      try {
        Promise.resolve(video.play())
          .then(() => {
            state.paused = false;
            publish();
          })
          .catch(() => {});
      } catch {
        // Refused: the paused flag stays set.
      }
    } else {
      video.pause();
      state.paused = true;
      publish();
    }
  }, [playback, publish, showControls]);

  const fullscreenToggle = useCallback(() => {
    void toggleFullScreen(dispatch, fullscreenRef.current);
  }, [dispatch]);

  // Closing: the engine goes; later answers find the page gone.
  useEffect(() => () => playback.destroy(), [playback]);

  usePlayerKeys({
    playbackRef,
    fullscreenRef,
    showControls,
    toggleFullscreen: fullscreenToggle,
    playOrPause,
    seek: userSeek,
    setVolume,
  });
  const chosen = useEpisodeChoice(setHalt);
  useSourceResolution({ chosen, playback, playbackRef, seek, setHalt });
  const skips = useSkipMoments(chosen);
  const noteReported = useRecoveryRecord(chosen);
  useProgressSaving({ playback, playbackRef, wsRef, onReported: noteReported });

  // The overlay's speed applies to the video whenever it changes.
  useEffect(() => {
    const video = playbackRef.current.video;
    if (video) video.playbackRate = speed;
  }, [speed]);

  const toggleMenu = (state: string) => setSettingsMenuState((open) => (open === "" ? state : ""));
  const nextEpisode = findNextEpisode(episode, episodes, translation?.title ?? "");
  const badge = qualityBadge(currentQuality);
  const { time, duration, paused, buffering, bufferTarget } = shown;
  // Nothing to play is no loading: the message says so, without a spinner.
  const spinning =
    halt === null && !awaitingClick && (duration === 0 || Number.isNaN(duration) || Number.isNaN(time) || buffering);
  const centreButtons = awaitingClick || (duration !== 0 && time !== 0 && !buffering);

  return (
    <div
      className="video_container"
      style={uiOpacity <= 0 ? { cursor: "none" } : undefined}
      onMouseMove={showControls}
      data-testid="player"
    >
      <div className="video_container_loader_space">{spinning && <Loader size={23} color="#eee" />}</div>
      {/* A panel that fails to draw goes away; the video and the controls stay, and reopening the menu draws it again. */}
      <ErrorBoundary label="панели плеера" resetKey={settingsMenuState}>
        <SkipsModule
          uiOpacity={uiOpacity}
          skips={skips}
          time={time}
          seek={seek}
          paused={paused}
          duration={duration}
          buff={buffering}
          pausedRef={pausedRef}
          covered={settingsMenuState !== ""}
        />
        <StillAlert lasting={halt} />
        <StillSettingsMenu
          settingsMenuState={settingsMenuState}
          setSettingsMenuState={setSettingsMenuState}
          uiOpacity={uiOpacity}
          speed={speed}
          setSpeed={setSpeed}
        />
      </ErrorBoundary>
      <div className="video_container_space" style={{ opacity: uiOpacity }}>
        <div className="video_container_play_space">
          <div className="video_container_play_space3" onClick={playOrPause} data-testid="play-area" />
          {centreButtons && (
            <div className="video_container_play_space2">
              <div className="buttons">
                <div
                  className="f_ui_btn_big f_ui_btn_seek"
                  role="button"
                  aria-label="replay_10"
                  onClick={() => userSeek(playbackRef.current.currentTime - SEEK_STEP_S)}
                >
                  <span className="material-symbols-rounded">replay_10</span>
                </div>
                <div className="f_ui_btn_big" role="button" aria-label="play_pause" onClick={playOrPause}>
                  <span className="material-symbols-rounded">{paused ? "play_arrow" : "pause"}</span>
                </div>
                <div
                  className="f_ui_btn_big f_ui_btn_seek"
                  role="button"
                  aria-label="forward_10"
                  onClick={() => userSeek(playbackRef.current.currentTime + SEEK_STEP_S)}
                >
                  <span className="material-symbols-rounded">forward_10</span>
                </div>
              </div>
            </div>
          )}
        </div>
        <div className="video_container_footer_ui">
          <div className="video_container_footer_ui_shadow" />
          <div className="footer_ui_row">
            <div className="group">
              <div className="footer_ui_volume">
                <div
                  className="f_ui_btn"
                  role="button"
                  aria-label="mute"
                  onClick={() => setVolume(volume > 0 ? 0 : MUTE_RESTORE_VOLUME)}
                >
                  <span className="material-symbols-rounded">{volume > 0 ? "volume_up" : "no_sound"}</span>
                </div>
                <StillVolumeBar volume={volume} setVolume={setVolume} />
              </div>
            </div>
            <div className="group group_center">
              {/* Its "загрузка..." would promise what the message says will not come. */}
              {halt === null && <PlayerTime time={time} duration={duration} buff={buffering} ready={awaitingClick} />}
            </div>
            <div className="group group_right">
              <div className="f_ui_btn" role="button" aria-label="settings" onClick={() => toggleMenu("menu")}>
                <div className="settings_button">
                  {badge && <span className="settings_button_quality_text">{badge}</span>}
                  <span className="material-symbols-rounded">settings</span>
                </div>
              </div>
              <div
                className="f_ui_btn"
                role="button"
                aria-label="picture_in_picture"
                onClick={() => togglePictureInPicture(playbackRef.current.video)}
              >
                <span className="material-symbols-rounded">picture_in_picture</span>
              </div>
              <div className="f_ui_btn" role="button" aria-label="fullscreen" onClick={fullscreenToggle}>
                <span className="material-symbols-rounded">fullscreen</span>
              </div>
            </div>
          </div>
          <div className="footer_ui_row">
            <Timeline time={time} duration={duration} bufferTarget={bufferTarget} skips={skips} seek={userSeek} />
          </div>
          <div className="footer_ui_row bottom_row">
            <div className="bottom_row_episodes_left">
              <div className="bottom_row_episodes bottom_row_part no350" role="button" onClick={() => toggleMenu("episodes")}>
                <div className="bottom_row_episodes_icon">
                  <span className="material-symbols-rounded">horizontal_split</span>
                  Сезоны и серии
                </div>
              </div>
              <div
                className="bottom_row_episodes bottom_row_part no350"
                role="button"
                onClick={() => toggleMenu("translations")}
              >
                <div className="bottom_row_episodes_icon">
                  <span className="material-symbols-rounded">language_japanese_kana</span>
                  Озвучки
                </div>
              </div>
            </div>
            <div className="bottom_row_episodes_left">
              <ManualSkipButton seek={seek} time={time} />
              <div
                className="bottom_row_episodes bottom_row_part no350"
                role="button"
                onClick={() => {
                  if (nextEpisode) dispatch(setCurrentEpisode(nextEpisode));
                }}
              >
                <div className="bottom_row_episodes_icon">
                  {nextEpisode ? (
                    <>
                      <span className="material-symbols-rounded">skip_next</span>
                      {`${nextEpisode.number} серия`}
                    </>
                  ) : (
                    "Эта серия - последняя"
                  )}
                </div>
              </div>
            </div>
          </div>
        </div>
      </div>
      <video className="video_container_video" ref={videoRef} autoPlay />
    </div>
  );
}
