// "Озвучки": the current episode's translations inside the settings overlay.
import { useMemo } from "react";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { selectCurrentEpisode, selectCurrentTranslation, setCurrentTranslation } from "../core/store";
import type { Translation } from "../core/types";
import { BadgePills } from "./BadgePills";
import { translationBadges, useBadgeList } from "./badges";
import { setPreferredTranslation } from "./preferences";
import { compareTranslationPriority } from "./sources";
import "./overlays.css";

export function TranslationsPanel() {
  const dispatch = useAppDispatch();
  const episode = useAppSelector(selectCurrentEpisode);
  const current = useAppSelector(selectCurrentTranslation);
  const badgeList = useBadgeList();

  const translations = useMemo(
    () => (episode?.translations ?? []).map((entry) => entry.translation).sort(compareTranslationPriority),
    [episode],
  );

  function choose(translation: Translation) {
    dispatch(setCurrentTranslation(translation));
    try {
      // Remembered for this title, so that its next visit starts with it.
      setPreferredTranslation(Number(episode?.anime_id ?? 0), translation.title);
    } catch (error) {
      console.error("Не удалось сохранить озвучку:", error);
    }
  }

  return (
    <>
      {translations.map((translation, index) => {
        const active = translation.title === current?.title;
        return (
          <div
            key={`${translation.title}-${index}`}
            className={active ? "button episode_button active" : "button episode_button"}
            role="button"
            onClick={() => choose(translation)}
          >
            <div className="episode_button_info">
              <span className="episode_button_info_title_row">
                <span className="episode_button_info_title">{translation.title}</span>
                <BadgePills
                  badges={translationBadges(badgeList, translation.title)}
                  className="episode_button_title_badges"
                />
              </span>
              <span className="episode_button_info_sub">
                {translation.note === "subtitles" ? "Субтитры" : "Озвучка"}
              </span>
            </div>
            {active && <span className="episode_button_selected">Выбрано</span>}
          </div>
        );
      })}
    </>
  );
}
