// Opening: the episode list, then the episode and the translation.
import { useEffect, useState } from "react";
import { apiClient } from "../core/api";
import { useAppDispatch, useAppStore } from "../core/hooks";
import { readEpisodes } from "../core/readers";
import { setCurrentEpisode, setCurrentEpisodes, setCurrentTranslation, setPlayerMessage } from "../core/store";
import type { Episode, PageProps, Translation } from "../core/types";
import { translationFor } from "./preferences";
import { NOT_FOUND_MESSAGE } from "./sources";

/**
 * The episode an opening of the title plays: the saved one when the page was
 * opened with a save of this title, else the first of the list.
 */
export function openingEpisode(list: Episode[], props: PageProps | undefined, titleId: number): Episode | undefined {
  const save = props?.watch_save;
  if (!save || Number(save.animeId ?? 0) !== titleId) return list[0];
  const number = Number(save.episode ?? 0);
  return list.find((item) => item.number === number && item.anime_id === titleId);
}

/**
 * The translation an opening plays in the chosen episode: the one the page
 * was opened with (after a recovery) when the episode has it, else the one
 * preferred for the title.
 */
export function openingTranslation(
  episode: Episode,
  props: PageProps | undefined,
  titleId: number,
): Translation | undefined {
  const save = props?.watch_save;
  const wanted = save?.translation;
  if (wanted && Number(save.animeId ?? 0) === titleId && Number(save.episode ?? 0) === episode.number) {
    const named = (episode.translations ?? []).find((entry) => entry.translation.title === wanted);
    if (named) return named.translation;
  }
  return translationFor(episode);
}

/** The list the anime page stored, when it is the title's. */
export function storedListOf(stored: Episode[] | undefined, titleId: number): Episode[] | undefined {
  return Array.isArray(stored) && stored[0]?.anime_id === titleId ? stored : undefined;
}

/**
 * Chooses what this opening plays: the saved episode of the title when the
 * page was opened with one, else the first. The list is the one the anime
 * page stored when it is this title's, else the service's. True once the
 * choice is done (or failed): resolutions and skip requests wait for it.
 */
export function useEpisodeChoice(setHalt: (message: string | null) => void): boolean {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const [chosen, setChosen] = useState(false);

  useEffect(() => {
    const title = store.getState().common.common.currentAnime;
    if (!title) return;
    let open = true;

    const choose = (list: Episode[]) => {
      const props = store.getState().common.common.pageProps;
      const chosenEpisode = openingEpisode(list, props, title.id);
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
      dispatch(setCurrentTranslation(openingTranslation(chosenEpisode, props, title.id)));
      setChosen(true);
    };

    const stored = storedListOf(store.getState().common.common.currentEpisodes, title.id);
    if (stored) {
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
  }, [dispatch, store, setHalt]);

  return chosen;
}
