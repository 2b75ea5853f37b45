// Placeholder until the catalogue lands: the one card that shows a title in a grid.
import type { AppDispatch } from "./store";
import type { Anime } from "./types";

export interface AnimeCardProps {
  anime: Anime;
  dispatch: AppDispatch;
}

export function AnimeCard({ anime }: AnimeCardProps) {
  return <div className="index-block-content-element">{anime.titles?.russian}</div>;
}
