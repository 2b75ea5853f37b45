// Records as the service sends them, with the service's own field names.
// Fields the UI does not read still travel with the records at run time
// (into the caches and back), so these types list only what the UI uses.
// Every record enters through readers.ts: a field the service sent with the
// wrong type is absent at run time, whatever these types promise, so a
// render treats any field it shows as possibly missing.

/** A page of the frame; ids outside the route table show no page. */
export type PageId =
  | "loading"
  | "index"
  | "my"
  | "search"
  | "anime"
  | "player"
  | "friends"
  | "profile"
  | "settings"
  | (string & {});

/** Where the player starts: a title, an episode number and seconds into it. */
export interface WatchStart {
  animeId: number;
  episode: number;
  time: number;
  /** The translation to start in, when the episode has it; only a page back from a recovery names one. */
  translation?: string;
}

/** Parameters of the page shown or being opened; every key is optional. */
export interface PageProps {
  id?: number;
  username?: string;
  watch_save?: WatchStart;
  /** The player was opened by a recovery, back where the page had died. */
  recovered?: boolean;
}

export interface AnimeTitles {
  russian: string;
}

export interface Genre {
  name: string;
}

export interface Anime {
  id: number;
  titles: AnimeTitles;
  poster: string;
  horizontal_poster?: string;
  description?: string;
  uhd: boolean;
  score: number;
  rating: string;
  genres: Genre[];
  /** The season's name, "_" and the year. */
  season: string;
  banned: boolean;
}

/** A title the user opened lately from a card's picture or the recent list. */
export interface RecentSearchEntry {
  anime_id: number;
  /** The display title when it was recorded; may be empty. */
  title: string;
  /** The title's vertical poster when it was recorded. */
  pic: string;
}

/** One list block of the home page; its title is also its key. */
export interface HomeBlock {
  title: string;
  animes: Anime[];
}

/** A dub or subtitle track; `note` "subtitles" marks subtitles. */
export interface Translation {
  title: string;
  note: string;
}

export interface EpisodeTranslation {
  translation: Translation;
}

export interface Episode {
  /** Compared only for equality. */
  ID: number | string;
  number: number;
  season: number;
  picture: string;
  anime_id: number;
  translations: EpisodeTranslation[];
}

/** The service's saved playback position for a title. */
export interface EpisodeSave {
  episode: { anime_id: number; number: number };
  time: number;
}

/** One playable variant of an episode. */
export interface Quality {
  /** Vertical resolution; the service may send it as numeric text. */
  quality: number | string;
  /** HLS playlist or MP4 URL, "" when there is nothing, or "only_auth". */
  src: string;
  srcName: string;
  tags: string[];
}

/** A skippable range of an episode, in seconds. */
export interface SkipMoment {
  /** Compared only for equality. */
  id: number | string;
  from: number;
  to: number;
  momentType: string;
  translation: string;
  moderated: boolean;
}

export interface UserInfo {
  id: string;
  username: string;
  level: number;
}

/** The client's connection as the service sees it. */
export interface InternetInfo {
  ip: string;
  /** ISO 3166-1 alpha-2. */
  country: string;
  city: string;
}

/** The answer of the token calls; the access renewal returns only `accessToken`. */
export interface AuthTokens {
  accessToken: string;
  refreshToken: string;
}
