// The page "player": plays the episodes of the title in `currentAnime`,
// reports the position to the service and lays out the control surface.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiClient } from "../core/api";
import { ErrorBoundary } from "../core/ErrorBoundary";
import type { EventsRef } from "../core/eventsSocket";
import { useAppDispatch, useAppSelector, useAppStore } from "../core/hooks";
import { Loader } from "../core/Loader";
import { SKIPS_CATEGORY_KEY } from "../core/playerPreferences";
import { updateRichPresence } from "../core/presence";
import { readEpisodes, readList, readSkipMoment } from "../core/readers";
import {
  selectCurrentAnime,
  selectCurrentEpisode,
  selectCurrentEpisodes,
  selectCurrentQuality,
  selectCurrentTranslation,
  selectFullscreen,
  selectSkips,
  setCurrentEpisode,
  setCurrentEpisodes,
  setCurrentQualities,
  setCurrentQuality,
  setCurrentTranslation,
  setPlayerMessage,
  setSkips,
} from "../core/store";
import type { Episode, Quality, SkipMoment, Translation } from "../core/types";
import { HANDLED_KEYS, SEEK_STEP_S, seekTarget, toggleFullScreen, togglePictureInPicture, VOLUME_STEP } from "./controls";
import { createPlayback, type Playback } from "./engine";
import { hlsLibrary } from "./hlsLibrary";
import { ManualSkipButton } from "./ManualSkipButton";
import { PlayerAlert } from "./PlayerAlert";
import { Timeline, VolumeBar } from "./PlayerBars";
import { PlayerSettingsMenu } from "./PlayerSettingsMenu";
import { PlayerTime } from "./PlayerTime";
import { getPreferredTranslation } from "./preferences";
import {
  buildProgressSave,
  buildWatchData,
  filterSkips,
  findNextEpisode,
  presenceTexts,
  PROGRESS_INTERVAL_MS,
  watchDataMessage,
} from "./progress";
import { SkipsModule } from "./SkipsModule";
import { compareQualityDesc, compareTranslationPriority, NOT_FOUND_MESSAGE, resolveSources } from "./sources";
import type { PlaybackState } from "./types";
import { readStoredVolume, storeVolume } from "./volume";
import "./Player.css";

// Parts that show nothing of the position: the time updates, four a second
// while playing, re-render only what does.
const StillAlert = memo(PlayerAlert);
const StillSettingsMenu = memo(PlayerSettingsMenu);
const StillVolumeBar = memo(VolumeBar);

export const HIDE_TICK_MS = 10;
/** The controls' level in hundredths: 10 shows them, 0 hides them. */
const FULL_LEVEL = 1000;
const LEVEL_STEP = 4;
/** From this level up the layer is fully opaque: opacity stops at 1. */
const OPAQUE_LEVEL = 100;

/**
 * The level as the page shows it. Every level from 1 up draws the same, so
 * the 225 ticks between a reset and the fade publish nothing new: the page
 * renders only when the picture changes (about 25 times per fade).
 */
function shownLevel(level: number): number {
  return (level > OPAQUE_LEVEL ? FULL_LEVEL : level) / 100;
}
const MUTE_RESTORE_VOLUME = 75;
const NO_SKIPS: SkipMoment[] = [];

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

/** The episode's translation stored for its title, else the first after priority sorting. */
function translationFor(episode: Episode): Translation | undefined {
  const translations = (episode.translations ?? []).map((entry) => entry.translation).sort(compareTranslationPriority);
  const preferred = getPreferredTranslation(episode.anime_id);
  return translations.find((item) => item.title === preferred) ?? translations[0];
}

/** The frame hands the player the root's events connection, which carries the watch position. */
export interface PlayerProps {
  wsRef?: EventsRef;
}

export function Player({ wsRef }: PlayerProps) {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const anime = useAppSelector(selectCurrentAnime);
  const episodes = useAppSelector(selectCurrentEpisodes);
  const episode = useAppSelector(selectCurrentEpisode);
  const translation = useAppSelector(selectCurrentTranslation);
  const currentQuality = useAppSelector(selectCurrentQuality);
  const skips = useAppSelector(selectSkips) ?? NO_SKIPS;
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
  const [volume, setVolumeShown] = useState(readStoredVolume);
  const levelRef = useRef(FULL_LEVEL);
  /** When the controls were last shown; the level falls with the time since, not with the ticks. */
  const shownAtRef = useRef(0);
  /** Why nothing plays until the user picks another episode, translation or quality; null while something may. */
  const [halt, setHalt] = useState<string | null>(null);
  const [uiOpacity, setUiOpacity] = useState(shownLevel(FULL_LEVEL));
  const hideTimerRef = useRef<number | undefined>(undefined);
  /** The episode choice of this opening is done; resolutions and skip requests wait for it. */
  const [chosen, setChosen] = useState(false);
  /** The quality the latest resolution started; undefined until its answer arrives. */
  const startedQualityRef = useRef<Quality | undefined>(undefined);
  const answeredRef = useRef(false);
  const fullscreenRef = useRef(fullscreen);
  fullscreenRef.current = fullscreen;

  const publish = useCallback(() => {
    const state = playbackRef.current;
    pausedRef.current = state.paused;
    const next = shownOf(state);
    setShown((previous) => (sameShown(previous, next) ? previous : next));
  }, []);

  const showControls = useCallback(() => {
    levelRef.current = FULL_LEVEL;
    shownAtRef.current = performance.now();
    setUiOpacity(shownLevel(FULL_LEVEL));
  }, []);

  const setVolume = useCallback((value: number) => {
    if (!Number.isFinite(value)) return;
    const kept = storeVolume(value);
    setVolumeShown(kept);
    const video = playbackRef.current.video;
    if (video) video.volume = kept / 100;
  }, []);

  const startHideTimer = useCallback(() => {
    if (hideTimerRef.current !== undefined) return;
    shownAtRef.current = performance.now();
    hideTimerRef.current = window.setInterval(() => {
      // Counted from the time that passed: a busy page fires this timer
      // late, and counting ticks would keep the controls up that much longer.
      // Whole hundredths, so that the level reaches 0 exactly.
      const now = performance.now();
      let level: number;
      if (playbackRef.current.paused) {
        level = FULL_LEVEL;
        shownAtRef.current = now;
      } else {
        const faded = Math.floor(((now - shownAtRef.current) * LEVEL_STEP) / HIDE_TICK_MS);
        level = Math.max(0, Math.min(levelRef.current, FULL_LEVEL - faded));
      }
      if (level === levelRef.current) return;
      const shown = shownLevel(level);
      const changed = shown !== shownLevel(levelRef.current);
      levelRef.current = level;
      if (changed) setUiOpacity(shown);
    }, HIDE_TICK_MS);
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

  const playOrPause = useCallback(() => {
    const state = playbackRef.current;
    const video = state.video;
    showControls();
    if (!video) return;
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
  }, [publish, showControls]);

  const fullscreenToggle = useCallback(() => {
    void toggleFullScreen(dispatch, fullscreenRef.current);
  }, [dispatch]);

  // Closing: timers stop and the engine goes; later answers find the page gone.
  useEffect(
    () => () => {
      window.clearInterval(hideTimerRef.current);
      hideTimerRef.current = undefined;
      playback.destroy();
    },
    [playback],
  );

  // Keys act on release, anywhere in the window, while the page is open.
  useEffect(() => {
    const onKeyUp = (event: KeyboardEvent) => {
      const key = event.key.toLowerCase();
      if (!HANDLED_KEYS.has(key)) return;
      event.preventDefault();
      showControls();
      const state = playbackRef.current;
      switch (key) {
        case "escape":
          if (fullscreenRef.current) fullscreenToggle();
          break;
        case "f":
        case "а":
          fullscreenToggle();
          break;
        case " ":
          playOrPause();
          break;
        case "arrowleft":
          seek(Math.max(0, state.currentTime - SEEK_STEP_S));
          break;
        case "arrowright":
          seek(Math.min(state.duration, state.currentTime + SEEK_STEP_S));
          break;
        case "arrowup":
          setVolume(readStoredVolume() + VOLUME_STEP);
          break;
        case "arrowdown":
          setVolume(readStoredVolume() - VOLUME_STEP);
          break;
        case "m":
          setVolume(0);
          break;
      }
    };
    window.addEventListener("keyup", onKeyUp);
    return () => window.removeEventListener("keyup", onKeyUp);
  }, [fullscreenToggle, playOrPause, seek, setVolume, showControls]);

  // Opening: the episode list, then the episode and the translation.
  useEffect(() => {
    const title = store.getState().common.common.currentAnime;
    if (!title) return;
    let open = true;

    const choose = (list: Episode[]) => {
      const save = store.getState().common.common.pageProps?.watch_save;
      let chosenEpisode: Episode | undefined = list[0];
      if (save && Number(save.animeId ?? 0) === title.id) {
        const animeId = Number(save.animeId ?? 0);
        const number = Number(save.episode ?? 0);
        chosenEpisode = list.find((item) => item.number === number && item.anime_id === animeId);
      }
      if (!chosenEpisode) {
        // Nothing to play: say so until the user picks an episode, which
        // then resolves as usual; an episode left from an earlier visit is
        // not this opening's choice.
        dispatch(setCurrentEpisode(undefined));
        dispatch(setPlayerMessage(NOT_FOUND_MESSAGE));
        setHalt(NOT_FOUND_MESSAGE);
        setChosen(true);
        return;
      }
      dispatch(setCurrentEpisode(chosenEpisode));
      dispatch(setCurrentTranslation(translationFor(chosenEpisode)));
      setChosen(true);
    };

    const stored = store.getState().common.common.currentEpisodes;
    if (Array.isArray(stored) && stored[0]?.anime_id === title.id) {
      choose(stored);
    } else {
      apiClient
        .get<unknown>(`episodes/anime/${title.id}`)
        .then((response) => {
          if (!open) return;
          if (!Array.isArray(response.data)) throw new TypeError("The episode list is not a list");
          const list = readEpisodes(response.data);
          dispatch(setCurrentEpisodes(list));
          choose(list);
        })
        .catch((error: unknown) => {
          if (!open) return;
          console.error(error);
          setChosen(true);
        });
    }
    return () => {
      open = false;
    };
  }, [dispatch, store]);

  // Resolving: on opening and on every change of episode or translation.
  // Keyed on the title's id: a refreshed record of the same title is no new title.
  const resolvedAnimeId = anime?.id;
  useEffect(() => {
    const anime = store.getState().common.common.currentAnime;
    if (!chosen || !anime || !episode || episode.anime_id !== anime.id) return;
    if (!translation) {
      // An episode picked after an opening that found none: its translation
      // is chosen as at an opening, and that choice resolves it.
      const chosenTranslation = translationFor(episode);
      if (chosenTranslation) dispatch(setCurrentTranslation(chosenTranslation));
      return;
    }
    let current = true;
    answeredRef.current = false;
    startedQualityRef.current = undefined;
    setHalt(null);
    dispatch(setPlayerMessage("Загрузка..."));
    // The previous video stops here, so that neither it nor its position
    // counts for the new episode while the lookups run.
    playback.unload();
    seek(0);

    void resolveSources(anime.id, episode.number, translation.title, "").then((qualities) => {
      if (!current) return;
      try {
        const sorted = [...qualities].sort(compareQualityDesc);
        dispatch(setCurrentQualities(sorted));
        const first = sorted[0];
        startedQualityRef.current = first;
        answeredRef.current = true;
        dispatch(setCurrentQuality(first));
        const started = playback.startSource(first?.src);
        if (!started) playback.unload();
        const save = store.getState().common.common.pageProps?.watch_save;
        if (
          started &&
          save &&
          Number(save.animeId ?? 0) === anime.id &&
          Number(save.episode ?? 0) === episode.number
        ) {
          seek(Number(save.time ?? 0));
        }
        const [details, stateText] = presenceTexts(anime, episode, translation);
        void updateRichPresence(details, stateText);
      } catch (error) {
        console.error(error);
      }
    });
    return () => {
      current = false;
    };
  }, [chosen, resolvedAnimeId, episode, translation, dispatch, playback, seek, store]);

  // A quality chosen in the overlay restarts playback where it was.
  useEffect(() => {
    if (!answeredRef.current || !currentQuality || currentQuality === startedQualityRef.current) return;
    startedQualityRef.current = currentQuality;
    // Without the seek back the new source would start at 0:00, and the next
    // progress tick would overwrite the saved position with it.
    const position = playbackRef.current.currentTime;
    if (playback.startSource(currentQuality.src) && position > 0) seek(position);
  }, [currentQuality, playback, seek]);

  const animeId = anime?.id;
  const episodeNumber = episode?.number;
  const translationTitle = translation?.title;

  // Skip moments of the episode in the current translation.
  useEffect(() => {
    if (!chosen || animeId === undefined || episodeNumber === undefined) return;
    let current = true;
    // Emptied first, so that no prompt acts on another episode's moments
    // while the answer is pending or after it failed.
    dispatch(setSkips([]));
    apiClient
      .get<unknown>(`skips/find/${animeId}/${episodeNumber}`)
      .then((response) => {
        if (!current || !Array.isArray(response.data)) return;
        const moments = filterSkips(
          readList(response.data, readSkipMoment),
          translationTitle,
          localStorage.getItem(SKIPS_CATEGORY_KEY),
        );
        dispatch(setSkips(moments));
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [chosen, animeId, episodeNumber, translationTitle, dispatch]);

  // The position goes to the service every 14.1 s, from the opening and
  // afresh after each change of title, episode or translation.
  useEffect(() => {
    const timer = window.setInterval(() => {
      const state = playbackRef.current;
      // Until the current source has given the video data, the position is
      // only a target (a resume seek, or 0 after an unload) and the duration
      // is unknown: saving them would overwrite the service's record.
      if (!playback.hasData() || !(state.currentTime > 0)) return;
      const fields = store.getState().common.common;
      const { currentAnime, currentEpisode, currentTranslation } = fields;
      const body = buildProgressSave(currentAnime, currentEpisode, currentTranslation, state.currentTime, state.duration);
      apiClient.post("episodes/saves/save", body).catch(() => {});
      const connection = wsRef?.current;
      if (connection) {
        const data = buildWatchData(currentAnime, currentEpisode, currentTranslation, state.currentTime);
        connection.send(watchDataMessage(data)).catch(() => {});
      }
    }, PROGRESS_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [animeId, episodeNumber, translationTitle, store, wsRef, playback]);

  // The overlay's speed applies to the video whenever it changes.
  useEffect(() => {
    const video = playbackRef.current.video;
    if (video) video.playbackRate = speed;
  }, [speed]);

  const toggleMenu = (state: string) => setSettingsMenuState((open) => (open === "" ? state : ""));
  const nextEpisode = findNextEpisode(episode, episodes, translationTitle ?? "");
  const badge = qualityBadge(currentQuality);
  const { time, duration, paused, buffering, bufferTarget } = shown;
  // Nothing to play is no loading: the message says so, without a spinner.
  const spinning = halt === null && (duration === 0 || Number.isNaN(duration) || Number.isNaN(time) || buffering);
  const centreButtons = duration !== 0 && time !== 0 && !buffering;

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
                  onClick={() => seek(playbackRef.current.currentTime - SEEK_STEP_S)}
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
                  onClick={() => seek(playbackRef.current.currentTime + SEEK_STEP_S)}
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
              {halt === null && <PlayerTime time={time} duration={duration} buff={buffering} />}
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
            <Timeline time={time} duration={duration} bufferTarget={bufferTarget} skips={skips} seek={seek} />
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
