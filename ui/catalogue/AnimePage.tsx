import { useEffect, useRef, useState } from "react";
import { getCachedAnime, putCachedAnime } from "../core/animeCache";
import { apiClient } from "../core/api";
import { describeRequestError } from "../core/errors";
import { useAppDispatch, useAppSelector, useAppStore } from "../core/hooks";
import { Loader } from "../core/Loader";
import { LoadingPage } from "../core/LoadingPage";
import { descriptionText, displayTitle } from "../core/markup";
import { openExternal } from "../core/opener";
import { Picture } from "../core/Picture";
import { readAnime, readEpisodes } from "../core/readers";
import { CORS_PROXY_BASE, SHORT_WEBSITE_BASE } from "../core/settings";
import {
  selectCurrentAnime,
  selectInternetInfo,
  selectPageProps,
  setCurrentAnime,
  setPage,
  setPageProps,
} from "../core/store";
import type { Episode } from "../core/types";
import "./AnimePage.css";
import { loadAverageColor } from "./averageColor";
import { darkenColor } from "./color";
import { isRestrictedCountry } from "./restriction";
import { WatchButton } from "./WatchButton";

/** The poster through the image proxy, whose answers the page may read the pixels of. */
export function proxiedPoster(poster: string): string {
  return CORS_PROXY_BASE + poster.replace("https://", "");
}

/** The page "anime": one title with its tint, buttons and episodes. */
export function AnimePage() {
  const dispatch = useAppDispatch();
  const store = useAppStore();
  const pageProps = useAppSelector(selectPageProps);
  const anime = useAppSelector(selectCurrentAnime);
  const internetInfo = useAppSelector(selectInternetInfo);

  const [tint, setTint] = useState("#000");
  const [fullView, setFullView] = useState(false);
  // The list is kept with the title it was asked for, so that rows of the
  // previous title never open the player for the one now shown.
  const [episodes, setEpisodes] = useState<{ animeId: number; list: Episode[] }>();
  const [episodesLoading, setEpisodesLoading] = useState(false);
  const posterRef = useRef<HTMLImageElement>(null);
  const shownId = useRef(anime?.id);
  shownId.current = anime?.id;

  // Start fetching the colour reader now; the poster takes longer anyway.
  useEffect(() => {
    loadAverageColor().catch((error: unknown) => console.error("Ошибка загрузки цвета:", error));
  }, []);

  useEffect(() => {
    const rawId = pageProps?.id;
    const id = Number(rawId ?? 0);
    if (!id) return;
    const current = selectCurrentAnime(store.getState());
    if (current && Number(current.id) === id) return;
    // An answer counts only while the page still asks for this title: the
    // store's title is global, and an old answer would replace a newer title.
    const stillWanted = () => Number(selectPageProps(store.getState())?.id ?? 0) === id;
    // The cache and the service are asked at the same time: the cache only
    // fills the screen sooner, so the request never waits for a slow read,
    // and a cached record that comes after the fresh one is not shown.
    let freshShown = false;
    void getCachedAnime(id).then((cached) => {
      if (cached && !freshShown && stillWanted()) dispatch(setCurrentAnime(cached));
    });
    void (async () => {
      try {
        const response = await apiClient.get<unknown>(`anime/ids?ids=${rawId}`);
        const first = readAnime(Array.isArray(response.data) ? response.data[0] : undefined);
        if (first === undefined || Number(first.id) !== id) return;
        freshShown = true;
        if (stillWanted()) dispatch(setCurrentAnime(first));
        void putCachedAnime(first);
      } catch (error) {
        console.error("Ошибка загрузки аниме:", describeRequestError(error));
      }
    })();
  }, [pageProps, store, dispatch]);

  useEffect(() => {
    if (!anime) return;
    const animeId = anime.id;
    setEpisodesLoading(true);
    apiClient
      .get<unknown>(`episodes/anime/${animeId}`)
      .then((response) => {
        if (shownId.current !== animeId) return;
        setEpisodes({ animeId, list: readEpisodes(response.data) });
      })
      .catch((error: unknown) => console.error("Ошибка загрузки эпизодов:", describeRequestError(error)))
      .finally(() => setEpisodesLoading(false));
  }, [anime]);

  const poster = typeof anime?.poster === "string" ? anime.poster : undefined;
  useEffect(() => {
    const image = posterRef.current;
    if (!poster || !image) return;
    let cancelled = false;
    const measure = () => {
      loadAverageColor().then(
        (reader) => {
          // getColor logs and yields black when the pixels cannot be read.
          if (!cancelled) setTint(reader.getColor(image).hex);
        },
        (error: unknown) => console.error("Ошибка загрузки цвета:", error),
      );
    };
    if (image.complete && image.naturalWidth > 0) measure();
    else image.addEventListener("load", measure);
    return () => {
      cancelled = true;
      image.removeEventListener("load", measure);
    };
  }, [poster]);

  if (!anime) return <LoadingPage />;

  const animeId = anime.id;
  const posterUrl = poster ? proxiedPoster(poster) : undefined;
  const genres = Array.isArray(anime.genres)
    ? anime.genres
        .slice(0, 2)
        .map((genre: { name?: unknown } | null) => (typeof genre?.name === "string" ? genre.name : ""))
        .join("/")
    : "";
  const year = typeof anime.season === "string" ? (anime.season.split("_")[1] ?? "") : "";
  const restricted = anime.banned === true && isRestrictedCountry(internetInfo?.country);
  const rows = episodes && episodes.animeId === animeId ? episodes.list : [];

  function openEpisode(episode: Episode) {
    dispatch(setPageProps({ id: Number(animeId), watch_save: { animeId, episode: episode.number, time: 0 } }));
    dispatch(setPage("player"));
  }

  function openSite() {
    openExternal(`${SHORT_WEBSITE_BASE}/anime/${animeId}`).catch((error: unknown) =>
      console.error("Ошибка открытия сайта:", error),
    );
  }

  return (
    <div className="immersive-list">
      <div
        className="immersive-list-bg"
        style={{ background: `linear-gradient(180deg, ${darkenColor(tint, 30)} 36%, #171717)` }}
      />
      <div
        className="immersive-list-anime-page-title-content"
        style={{ background: `linear-gradient(180deg, ${darkenColor(tint, 30)}, ${darkenColor(tint, 33)})` }}
      >
        <div className="immersive-list-anime-page-title-content-column">
          {/* crossOrigin comes before src: an image fetched without it cannot be read for the tint. */}
          <Picture
            ref={posterRef}
            crossOrigin="anonymous"
            src={posterUrl}
            className="immersive-list-anime-poster"
            onClick={() => setFullView(true)}
          />
          <div
            className={`immersive-list-anime-poster-full-view-cont${fullView ? "" : " hidden"}`}
            onClick={() => setFullView(false)}
          >
            <Picture crossOrigin="anonymous" src={posterUrl} className="immersive-list-anime-poster-full-view" />
          </div>
        </div>
        <div className="immersive-list-anime-page-title-content-column">
          <div className="title-content-tags">
            <span className="title-content-tags-uhd">{anime.uhd === true ? "4K" : "HD"}</span>
            <span className="title-content-tags-tag">{genres}</span>
            <span className="title-content-tags-tag">{year}</span>
          </div>
          <p className="title-content-title">{displayTitle(anime)}</p>
          <p className="title-content-desc">{descriptionText(anime.description)}</p>
          <div className="horizontal_buttons">
            {restricted ? (
              <div className="ban_alert">Данное аниме недоступно для просмотра в России и странах СНГ</div>
            ) : (
              <>
                <WatchButton />
                <button type="button" className="watch_button2" onClick={openSite}>
                  Открыть на сайте
                </button>
              </>
            )}
          </div>
        </div>
      </div>
      <div className="anime-episodes">
        {episodesLoading ? (
          <div className="anime-episodes-loader">
            <Loader size={44} color="#888" />
          </div>
        ) : (
          rows.map((episode, index) => (
            <div key={`${index}:${String(episode.ID)}`} className="anime-episodes-element" onClick={() => openEpisode(episode)}>
              <span className="anime-episodes-element-position">{index + 1}</span>
              <div className="anime-episodes-element-info">
                <p className="anime-episodes-element-title">{`${episode.number} эпизод`}</p>
                <p className="anime-episodes-element-translations">
                  {`${Array.isArray(episode.translations) ? episode.translations.length : 0} озвучек`}
                </p>
              </div>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
