// The settings overlay over the video: speed, quality, the episode and
// translation panels, and the developers' corner.
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { selectCurrentQualities, selectCurrentQuality, setCurrentQuality } from "../core/store";
import type { Quality } from "../core/types";
import { EpisodesPanel } from "./EpisodesPanel";
import { TranslationsPanel } from "./TranslationsPanel";
import { qualityText } from "./sources";
import "./overlays.css";

export interface PlayerSettingsMenuProps {
  settingsMenuState: string;
  setSettingsMenuState: (state: string) => void;
  uiOpacity: number;
  speed: number;
  setSpeed: (speed: number) => void;
}

export const SPEEDS: readonly number[] = [0.25, 0.5, 1, 1.25, 1.5, 2];

const MENU_ROWS = [
  { icon: "slow_motion_video", text: "Скорость воспроизведения", state: "speed" },
  { icon: "high_quality", text: "Качество", state: "quality" },
  { icon: "more_horiz", text: "Остальное", state: "other" },
] as const;

/** States drawn with a modifier class of their own name; the rest share the default box. */
const MODIFIER_STATES = new Set(["speed", "quality", "other", "episodes", "translations"]);
/** States that lead back to the main menu. */
const BACK_STATES = new Set(["speed", "quality", "other", "test"]);

interface RowProps {
  icon?: string;
  text: string;
  active?: boolean;
  className?: string;
  onClick: () => void;
}

function Row({ icon, text, active = false, className = "button", onClick }: RowProps) {
  return (
    <div className={active ? `${className} active` : className} role="button" onClick={onClick}>
      {icon && <span className="material-symbols-rounded">{icon}</span>}
      <span className="button_text">{text}</span>
    </div>
  );
}

export function PlayerSettingsMenu({
  settingsMenuState: state,
  setSettingsMenuState,
  uiOpacity,
  speed,
  setSpeed,
}: PlayerSettingsMenuProps) {
  const dispatch = useAppDispatch();
  const qualities = useAppSelector(selectCurrentQualities);
  const currentQuality = useAppSelector(selectCurrentQuality);

  if (!state) return null;

  const close = () => setSettingsMenuState("");

  function chooseQuality(quality: Quality) {
    dispatch(setCurrentQuality(quality));
    close();
  }

  function content() {
    switch (state) {
      case "menu":
        return MENU_ROWS.map((row) => (
          <Row key={row.state} icon={row.icon} text={row.text} onClick={() => setSettingsMenuState(row.state)} />
        ));
      case "speed":
        return SPEEDS.map((value) => (
          <Row
            key={value}
            text={String(value)}
            active={value === speed}
            onClick={() => {
              setSpeed(value);
              close();
            }}
          />
        ));
      case "quality":
        return (qualities ?? []).map((quality, index) => (
          <div
            key={`${quality.src}-${index}`}
            className={quality.src === currentQuality?.src ? "qua_button button active" : "qua_button button"}
            role="button"
            onClick={() => chooseQuality(quality)}
          >
            <span className="button_text">{qualityText(quality.quality)}</span>
            {Array.isArray(quality.tags) && quality.tags.length > 0 && (
              <div className="tags">
                {quality.tags.map((tag, tagIndex) => (
                  <span key={tagIndex} className="tag">
                    {tag}
                  </span>
                ))}
              </div>
            )}
          </div>
        ));
      case "other":
        return (
          <Row
            icon="deployed_code_account"
            text="Информация для разработчиков"
            onClick={() => setSettingsMenuState("test")}
          />
        );
      case "episodes":
        return <EpisodesPanel />;
      case "translations":
        return <TranslationsPanel />;
      default:
        return null;
    }
  }

  const boxClass = MODIFIER_STATES.has(state) ? `settings video_obj ${state}` : "settings video_obj";
  return (
    <>
      <div className="settings_closer" onClick={close} />
      <div className={boxClass} style={{ opacity: uiOpacity }}>
        <div className={state === "menu" ? "video_obj_content menu" : "video_obj_content"}>
          {BACK_STATES.has(state) && (
            <Row icon="arrow_back" text="Назад" className="button back_button" onClick={() => setSettingsMenuState("menu")} />
          )}
          {content()}
        </div>
      </div>
    </>
  );
}
