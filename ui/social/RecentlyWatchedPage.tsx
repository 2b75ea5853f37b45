import { useEffect, useState } from "react";
import { AnimeCard } from "../core/AnimeCard";
import { describeRequestError } from "../core/errors";
import { useAppDispatch } from "../core/hooks";
import { Loader } from "../core/Loader";
import type { Anime } from "../core/types";
import { fetchRecentlyWatched } from "./socialApi";

/** The page "my": the titles the user watched lately, as cards. */
export function RecentlyWatchedPage() {
  const dispatch = useAppDispatch();
  const [titles, setTitles] = useState<Anime[]>([]);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    setLoading(true);
    // These titles are not added to the title cache.
    fetchRecentlyWatched().then(
      (list) => {
        setTitles(list.filter((anime) => anime != null));
        setLoading(false);
      },
      (error: unknown) => {
        console.error("Ошибка загрузки библиотеки:", describeRequestError(error));
        setLoading(false);
      },
    );
  }, []);

  return (
    <div className="index-block">
      <div className="index-page-block-title search-page-block-title" style={{ marginTop: 0 }}>
        Недавно смотрели
        {loading && (
          <div className="search_loader">
            <Loader size={28} />
          </div>
        )}
      </div>
      <div className="index-block-content">
        {titles.map((anime) => (
          <AnimeCard key={anime.id} anime={anime} dispatch={dispatch} />
        ))}
      </div>
    </div>
  );
}
