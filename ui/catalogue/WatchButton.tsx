import { useEffect, useRef, useState } from "react";
import { apiClient } from "../core/api";
import { describeRequestError } from "../core/errors";
import { formatDuration } from "../core/format";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { readEpisodeSave } from "../core/readers";
import { selectCurrentAnime, setPage, setPageProps } from "../core/store";
import type { EpisodeSave, PageProps } from "../core/types";

/** Resumes the title where the service saved the position, or starts it. */
export function WatchButton() {
  const dispatch = useAppDispatch();
  const anime = useAppSelector(selectCurrentAnime);
  const animeId = anime?.id;
  // The save is kept with the title it was asked for: one that belongs to
  // another title must never be shown or played.
  const [saved, setSaved] = useState<{ animeId: number; save: EpisodeSave } | undefined>();
  const shownId = useRef(animeId);
  shownId.current = animeId;

  useEffect(() => {
    if (animeId === undefined) return;
    apiClient
      .get<unknown>(`episodes/saves/anime/${animeId}?size=1`)
      .then((response) => {
        const first = readEpisodeSave(Array.isArray(response.data) ? response.data[0] : undefined);
        if (shownId.current !== animeId) return;
        setSaved(first ? { animeId, save: first } : undefined);
      })
      .catch((error: unknown) => console.error("Ошибка загрузки сохранения:", describeRequestError(error)));
  }, [animeId]);

  const save = saved && saved.animeId === animeId ? saved.save : undefined;

  function watch() {
    const props: PageProps = { id: Number(animeId ?? 0) };
    if (save) props.watch_save = { animeId: save.episode.anime_id, episode: save.episode.number, time: save.time };
    dispatch(setPageProps(props));
    dispatch(setPage("player"));
  }

  return (
    <button type="button" className="watch_button" onClick={watch}>
      {save ? `${save.episode.number} эп. (${formatDuration(save.time)})` : "Смотреть"}
    </button>
  );
}
