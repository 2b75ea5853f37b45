// A page back from a recovery opens the player where the dead page had it.
import { getCachedAnime } from "../core/animeCache";
import { apiClient } from "../core/api";
import { describeRequestError } from "../core/errors";
import { readAnime } from "../core/readers";
import { recoveryTarget, type RecoveredRecord } from "../core/recoveryRecord";
import { getRefreshToken } from "../core/storage";
import { setCurrentAnime, setPage, setPageProps, type AppStore } from "../core/store";
import type { Anime } from "../core/types";

/** The title from the cache, else from the service; undefined when neither has it. */
async function titleOf(id: number): Promise<Anime | undefined> {
  const cached = await getCachedAnime(id);
  if (cached) return cached;
  try {
    const response = await apiClient.get<unknown>(`anime/ids?ids=${id}`);
    const first = readAnime(Array.isArray(response.data) ? response.data[0] : undefined);
    return first !== undefined && Number(first.id) === id ? first : undefined;
  } catch (error) {
    console.error("Ошибка загрузки аниме:", describeRequestError(error));
    return undefined;
  }
}

/**
 * Opens the player on the recorded title, episode and translation, from the
 * recorded position; the page stays at home (as at launch) when there is no
 * such record, when nobody is signed in, when the title cannot be found, or
 * when the user has gone elsewhere meanwhile. Resolves true when it opened
 * the player.
 */
export async function openWhereRecovered(record: RecoveredRecord, store: AppStore): Promise<boolean> {
  if (record.kind === "malformed") console.error("Запись о плеере после сбоя страницы не прочитана");
  const where = recoveryTarget(record);
  if (!where || !getRefreshToken()) return false;
  const title = await titleOf(where.animeId);
  const fields = store.getState().common.common;
  // Until now the home page showed; a page the user opened from it stays.
  if (!title || fields.currentPage !== "index" || fields.currentPageLoading !== "index") return false;
  store.dispatch(setCurrentAnime(title));
  store.dispatch(
    setPageProps({
      id: title.id,
      watch_save: { animeId: where.animeId, episode: where.episode, time: where.time, translation: where.translation },
      recovered: true,
    }),
  );
  store.dispatch(setPage("player"));
  return true;
}
