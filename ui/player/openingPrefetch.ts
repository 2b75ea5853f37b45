// The source lookups of an opening, started while the loading page shows:
// when the title page has stored the episode list, the episode and the
// translation the player will choose are known at the click, and the lookups
// need not wait for the player to mount.
import type { CommonFields } from "../core/store";
import type { Quality } from "../core/types";
import { translationFor } from "./preferences";
import { resolveSources } from "./sources";
import { openingEpisode, storedListOf } from "./useEpisodeChoice";

interface Prefetch {
  key: string;
  sources: Promise<Quality[]>;
}

let pending: Prefetch | undefined;

const keyOf = (animeId: number, episode: number, translation: string) =>
  JSON.stringify([animeId, episode, translation]);

/**
 * Starts the lookups the coming opening will make, as the player would make
 * them. Each switch to the player replaces what an earlier one started.
 */
export function prefetchOpening(state: CommonFields): void {
  pending = undefined;
  if (state.currentPageLoading !== "player") return;
  const title = state.currentAnime;
  if (!title) return;
  const list = storedListOf(state.currentEpisodes, title.id);
  const episode = list && openingEpisode(list, state.pageProps, title.id);
  const translation = episode && translationFor(episode);
  if (!episode || !translation) return;
  pending = {
    key: keyOf(title.id, episode.number, translation.title),
    sources: resolveSources(title.id, episode.number, translation.title, ""),
  };
}

/**
 * The sources of an opening's first resolution: the prefetched answer when it
 * was for this episode and translation, else a fresh lookup. What was
 * prefetched is used once at most, and only by the resolution that follows it.
 */
export function openingSources(animeId: number, episode: number, translation: string): Promise<Quality[]> {
  const prefetch = pending;
  pending = undefined;
  if (prefetch && prefetch.key === keyOf(animeId, episode, translation)) return prefetch.sources;
  return resolveSources(animeId, episode, translation, "");
}

/** Forgets what was prefetched (for the tests). */
export function forgetPrefetch(): void {
  pending = undefined;
}
