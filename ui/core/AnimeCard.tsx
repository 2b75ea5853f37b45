import "./AnimeCard.css";
import { cssUrl } from "./cssUrl";
import { descriptionText, displayTitle } from "./markup";
import { addRecentSearch } from "./recentSearches";
import { setCurrentAnime, setPage, setPageProps, type AppDispatch } from "./store";
import type { Anime } from "./types";

export interface AnimeCardProps {
  anime: Anime;
  dispatch: AppDispatch;
}

const AGE_TAGS: Record<string, string> = {
  pg: "13+",
  pg_13: "13+",
  r: "18+",
  r_plus: "18+",
  rx: "18+",
};

interface Tag {
  text: string;
  background: string;
  color?: string;
}

/** The tags over a card's picture, in the order they are shown. */
export function cardTags(anime: Anime): Tag[] {
  const tags: Tag[] = [];
  if (anime.uhd === true) tags.push({ text: "4K", background: "#e80031" });
  if (typeof anime.score === "number" && anime.score > 0) tags.push({ text: String(anime.score), background: "#05ad61" });
  if (typeof anime.rating === "string" && anime.rating !== "" && anime.rating !== "none") {
    // An age code we do not know still shows its grey tag, empty.
    tags.push({ text: AGE_TAGS[anime.rating] ?? "", background: "#5f6270", color: "#ddd" });
  }
  return tags;
}

/** The card that shows a title in a grid; a click opens the title's page. */
export function AnimeCard({ anime, dispatch }: AnimeCardProps) {
  // A list from a file or the service may hold anything; only records are titles.
  if (typeof anime !== "object" || anime === null) return null;
  const title = displayTitle(anime);
  const picture =
    typeof anime.horizontal_poster === "string" && anime.horizontal_poster !== "" ? anime.horizontal_poster : anime.poster;
  const description = descriptionText(anime.description);

  function open() {
    // Cleared first, so that the anime page starts on its spinner rather than on the previous title.
    dispatch(setCurrentAnime(undefined));
    dispatch(setPageProps({ id: Number(anime.id) }));
    dispatch(setPage("anime"));
  }

  function openFromPicture() {
    open();
    addRecentSearch(Number(anime.id), title, anime.poster);
  }

  return (
    <div className="index-block-content-element">
      <div className="index-block-content-element-image" onClick={openFromPicture}>
        <div
          className="index-block-content-element-image-img"
          style={typeof picture === "string" && picture ? { backgroundImage: cssUrl(picture) } : undefined}
        />
        <div className="index-block-content-element-image-tags">
          {cardTags(anime).map((tag) => (
            <div
              key={tag.background}
              className="index-block-content-element-image-tag"
              style={{ background: tag.background, color: tag.color }}
            >
              {tag.text}
            </div>
          ))}
        </div>
      </div>
      <div className="index-block-content-element-info" onClick={open}>
        <p className="index-block-content-element-info-title">{title}</p>
        <p className="index-block-content-element-info-desc">{description}</p>
      </div>
    </div>
  );
}
