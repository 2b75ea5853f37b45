import { useRef, useState, type ChangeEvent } from "react";
import { addCachedAnimes } from "../core/animeCache";
import { AnimeCard } from "../core/AnimeCard";
import { apiClient } from "../core/api";
import { cssUrl } from "../core/cssUrl";
import { describeRequestError } from "../core/errors";
import { useAppDispatch } from "../core/hooks";
import { Loader } from "../core/Loader";
import { readAnimes } from "../core/readers";
import { addRecentSearch, getRecentSearches, removeRecentSearch } from "../core/recentSearches";
import { setCurrentAnime, setPage, setPageProps } from "../core/store";
import type { Anime, RecentSearchEntry } from "../core/types";
import "../core/blocks.css";
import "./IndexPage.css";
import "./SearchPage.css";

export const SEARCH_PAUSE_MS = 1500;

/** The search request for a text, sent as one query value whatever it holds. */
export function searchRequest(text: string): string {
  return `anime/search?keyword=${encodeURIComponent(text)}&limit=10&page=0`;
}

/** The page "search": titles by text, and the recent titles while the field is empty. */
export function SearchPage() {
  const dispatch = useAppDispatch();
  const [text, setText] = useState("");
  const [results, setResults] = useState<Anime[]>([]);
  const [searching, setSearching] = useState(false);
  const [recent, setRecent] = useState<RecentSearchEntry[]>(getRecentSearches);
  const textRef = useRef("");
  const timer = useRef<number | undefined>(undefined);
  // Searches may overlap; only the one sent last may show its answer.
  const lastRequest = useRef(0);

  // A pause still running when the page is left fires all the same: its
  // answer goes to the title cache though nothing shows it.
  function search() {
    timer.current = undefined;
    const current = textRef.current;
    if (current === "") {
      setSearching(false);
      return;
    }
    const request = ++lastRequest.current;
    // The spinner stays while the user has typed on since this was sent.
    const settle = () => {
      if (request === lastRequest.current && timer.current === undefined) setSearching(false);
    };
    apiClient
      .get<unknown>(searchRequest(current))
      .then((response) => {
        if (!Array.isArray(response.data)) throw new Error("the search answered no list");
        const list = readAnimes(response.data);
        void addCachedAnimes(list);
        if (request === lastRequest.current) setResults(list);
        settle();
      })
      .catch((error: unknown) => {
        console.error("Ошибка поиска:", describeRequestError(error));
        settle();
      });
  }

  function changed(event: ChangeEvent<HTMLInputElement>) {
    const value = event.target.value;
    textRef.current = value;
    setText(value);
    window.clearTimeout(timer.current);
    setSearching(true);
    timer.current = window.setTimeout(search, SEARCH_PAUSE_MS);
  }

  function openRecent(entry: RecentSearchEntry) {
    dispatch(setCurrentAnime(undefined));
    dispatch(setPageProps({ id: entry.anime_id }));
    dispatch(setPage("anime"));
    addRecentSearch(Number(entry.anime_id), typeof entry.title === "string" ? entry.title : "", entry.pic);
  }

  function removeRecent(entry: RecentSearchEntry) {
    removeRecentSearch(entry.anime_id);
    setRecent((shown) => shown.filter((other) => other.anime_id !== entry.anime_id));
  }

  return (
    <div className="index-block">
      <input className="search_input" type="text" value={text} onChange={changed} />
      <div className="index-page-block-title search-page-block-title">
        <span className="search-page-block-title-text">{text === "" ? "Начните писать" : `Поиск "${text}":`}</span>
        {searching && (
          <div className="search_loader">
            <Loader size={28} />
          </div>
        )}
      </div>
      <div className="index-block-content">
        {text !== "" &&
          results.map((anime, index) => <AnimeCard key={`${index}:${anime?.id}`} anime={anime} dispatch={dispatch} />)}
      </div>
      {text === "" && (
        <div className="search_recent">
          {recent.map((entry, index) => (
            <div key={`${index}:${entry.anime_id}`} className="search_recent_element">
              <div className="search_recent_element_left" onClick={() => openRecent(entry)}>
                <div
                  className="search_recent_element_pic"
                  style={typeof entry.pic === "string" && entry.pic ? { backgroundImage: cssUrl(entry.pic) } : undefined}
                />
                <p className="search_recent_element_title">{typeof entry.title === "string" ? entry.title : ""}</p>
              </div>
              <div className="search_recent_element_delete" role="button" onClick={() => removeRecent(entry)}>
                <span className="material-symbols-rounded">close</span>
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
