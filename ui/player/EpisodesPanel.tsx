// "Сезоны и серии": the title's episodes inside the settings overlay.
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { Picture } from "../core/Picture";
import {
  selectCurrentEpisode,
  selectCurrentEpisodes,
  selectCurrentTranslation,
  setCurrentEpisode,
} from "../core/store";
import { BadgePills } from "./BadgePills";
import { episodeBadges, useBadgeList } from "./badges";
import "./overlays.css";

export function EpisodesPanel() {
  const dispatch = useAppDispatch();
  const episodes = useAppSelector(selectCurrentEpisodes);
  const current = useAppSelector(selectCurrentEpisode);
  const translation = useAppSelector(selectCurrentTranslation);
  const badgeList = useBadgeList();

  return (
    <>
      {(episodes ?? []).map((episode, index) => {
        const active = current !== undefined && episode.ID === current.ID;
        return (
          <div
            key={`${episode.ID}-${index}`}
            className={active ? "button episode_button active" : "button episode_button"}
            role="button"
            // The translation stays; the player resolves the new episode with it.
            onClick={() => dispatch(setCurrentEpisode(episode))}
          >
            <span className="episode_button_pre">{index + 1}</span>
            <div className="episode_button_image">
              <Picture src={episode.picture} />
              <BadgePills
                badges={episodeBadges(badgeList, episode, translation?.title)}
                className="episode_button_image_badges"
              />
            </div>
            <div className="episode_button_info">
              <span className="episode_button_info_title">{episode.number} эпизод</span>
              <span className="episode_button_info_sub">{episode.season} сезон</span>
            </div>
            {active && <span className="episode_button_selected">Выбрано</span>}
          </div>
        );
      })}
    </>
  );
}
