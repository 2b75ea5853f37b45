import { useEffect, useState } from "react";
import { addCachedAnimes } from "../core/animeCache";
import { AnimeCard } from "../core/AnimeCard";
import { apiClient } from "../core/api";
import { describeRequestError } from "../core/errors";
import { useAppDispatch, useAppSelector } from "../core/hooks";
import { Loader } from "../core/Loader";
import { readAnimes } from "../core/readers";
import { readJson, writeJson } from "../core/storage";
import { addHomeBlock, selectHomePageLists } from "../core/store";
import type { HomeBlockSource } from "./homeBlocks";

interface IndexListBlockProps {
  block: HomeBlockSource;
  columnsCount: number;
}

/**
 * One home block: the store's list at once, then the host file's copy, then
 * the service's fresh list, which replaces both and is stored again.
 */
export function IndexListBlock({ block, columnsCount }: IndexListBlockProps) {
  const dispatch = useAppDispatch();
  const animes = useAppSelector(
    (state) => selectHomePageLists(state).find((home) => home.title === block.title)?.animes,
  );
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    const { title, request, file } = block;
    setLoading(true);
    void (async () => {
      // The request waits for the file: a file read that settled after the
      // answer would put the old list back over the fresh one.
      const stored = await readJson<unknown>(file).catch(() => null);
      if (Array.isArray(stored)) dispatch(addHomeBlock({ title, animes: readAnimes(stored) }));
      try {
        const response = await apiClient.get<unknown>(request);
        if (!Array.isArray(response.data)) throw new Error(`${request} answered no list`);
        const list = readAnimes(response.data);
        dispatch(addHomeBlock({ title, animes: list }));
        void writeJson(file, list);
        void addCachedAnimes(list);
      } catch (error) {
        console.error(`Ошибка загрузки "${title}":`, describeRequestError(error));
      } finally {
        setLoading(false);
      }
    })();
  }, [block, dispatch]);

  return (
    <>
      <div className="index-page-block-title wl">
        {block.title}
        {loading && <Loader />}
      </div>
      <div className="index-block-content">
        {(animes ?? []).slice(0, columnsCount * 2).map((anime, index) => (
          <AnimeCard key={`${index}:${anime?.id}`} anime={anime} dispatch={dispatch} />
        ))}
      </div>
    </>
  );
}
