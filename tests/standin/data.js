// The stand-in's catalogue, users and sources. Tests import this module to know
// what the client should show; the stand-in copies the mutable parts (friends,
// saves, passwords) at start and on reset, so this module itself never changes.
import { readFileSync } from "node:fs";

export const PORTS = Object.freeze({
  api: 47801,
  sources: 47802,
  media: 47803,
  website: 47804,
  shortWebsite: 47805,
  imageProxy: 47806,
  secondWebsite: 47807,
  update: 47808,
  fonts: 47809,
  control: 47810,
});

export const HOST = "127.0.0.1";
export const API_BASE = `https://${HOST}:${PORTS.api}/`;
export const SOURCES_API_BASE = `https://${HOST}:${PORTS.sources}/`;
export const MEDIA_BASE = `https://${HOST}:${PORTS.media}/`;
export const WEBSITE_BASE = `https://${HOST}:${PORTS.website}`;
export const SHORT_WEBSITE_BASE = `https://${HOST}:${PORTS.shortWebsite}`;
export const CORS_PROXY_BASE = `https://${HOST}:${PORTS.imageProxy}/`;
export const SECOND_WEBSITE_BASE = `https://${HOST}:${PORTS.secondWebsite}`;
export const UPDATE_BASE = `https://${HOST}:${PORTS.update}`;
export const FONTS_BASE = `https://${HOST}:${PORTS.fonts}`;
export const PAGE_ORIGIN = "velmora://localhost";

// The client's version, from the one place it is written.
export const CURRENT_VERSION = JSON.parse(readFileSync(new URL("../../package.json", import.meta.url), "utf8")).version;
export const ANILIBRIA_TRANSLATION_TITLE = "AniLibria";

// The signed-in account the tests use, and the secrets that sign it in.
export const ME = Object.freeze({
  id: "5b1f7c2e-9d4a-4e61-8a0b-3c7d2e9f1a01",
  username: "tester",
  level: 12,
  email: "tester@velmora.test",
  password: "velmora-pass-1",
  // A mailed code; the client removes at most one L, l, R and r before sending it.
  emailCode: "482913",
});

function user(n, username, level) {
  return { id: `0d3c${String(n).padStart(4, "0")}-7a1e-4b2c-9f00-${String(n).padStart(12, "0")}`, username, level };
}

export const USERS = Object.freeze([
  { id: ME.id, username: ME.username, level: ME.level },
  user(1, "sakura", 31),
  user(2, "kitsune", 8),
  user(3, "ronin", 17),
  user(4, "neko_chan", 3),
  user(5, "tanuki", 22),
  user(6, "yuki-onna", 9),
  user(7, "hikari", 41),
  user(8, "kaze", 5),
  user(9, "mizu", 14),
  user(10, "hoshi", 27),
  user(11, "tsuki", 6),
  user(12, "kumo", 19),
  user(13, "akira", 2),
  user(14, "ren", 11),
  user(15, "sora", 1),
]);

// Twelve friends so that the friends page has three pages of five.
export const FRIENDS = Object.freeze([
  "sakura", "kitsune", "tanuki", "yuki-onna", "hikari", "kaze",
  "mizu", "hoshi", "tsuki", "kumo", "akira", "ren",
]);
export const REQUESTS_RECEIVED = Object.freeze([
  { id: "c1a5e0b2-1111-4c4c-8888-000000000001", sender: "ronin" },
  { id: "c1a5e0b2-1111-4c4c-8888-000000000002", sender: "neko_chan" },
]);
export const REQUESTS_SENT = Object.freeze(["sora"]);

// What friends are doing. `age` is seconds before the request, so that a
// "watching" line stays fresh however long a test runs (over 30 s reads "онлайн").
export const PRESENCE = Object.freeze([
  { username: "sakura", age: 5, anime_title: "Клинок, рассекающий демонов", episode: 4, translation: "AniLibria", time: 754 },
  { username: "sakura", age: 400, anime_title: "Магическая битва", episode: 1, translation: "Studio Band", time: 60 },
  { username: "kitsune", age: 3600, anime_title: "Атака титанов", episode: 2, translation: "AniDUB", time: 100 },
  { username: "hikari", age: 10, anime_title: "Провожающая в последний путь Фрирен", episode: 7, translation: "ТО Дубляжная", time: 3725 },
]);

const poster = (id) => `${MEDIA_BASE}media/posters/${id}.png`;
const wide = (id) => `${MEDIA_BASE}media/posters/${id}-wide.png`;

function anime(id, russian, english, extra) {
  return {
    id,
    titles: { russian, english, romaji: english },
    poster: poster(id),
    horizontal_poster: wide(id),
    description: "",
    uhd: false,
    score: 0,
    rating: "pg_13",
    genres: [],
    season: "",
    banned: false,
    status: "released",
    kind: "tv",
    in_rotate: false,
    episodes_count: 12,
    ...extra,
  };
}

const g = (...names) => names.map((name, i) => ({ id: i + 1, name }));

// Each poster is one solid colour, so its average colour (the anime page's tint)
// is exactly `color`.
export const ANIME = Object.freeze([
  anime(1, "Провожающая в последний путь Фрирен", "Frieren: Beyond Journey's End", {
    description: "Эльфийка-волшебница [[Фрирен]] вместе с героем Химмелем победила Короля демонов.[br] Спустя полвека она отправляется в новое путешествие. [spoiler=Осторожно]Химмель умирает[/spoiler]",
    uhd: true, score: 9.3, rating: "pg_13", genres: g("Приключения", "Драма", "Фэнтези"), season: "fall_2023",
    status: "ongoing", kind: "tv", in_rotate: true, color: "#3a6e8f",
  }),
  anime(2, "Магическая битва", "Jujutsu Kaisen", {
    description: "Школьник [[Юдзи Итадори]] съедает палец проклятого короля [b]Сукуны[/b] и становится его сосудом.",
    uhd: true, score: 8.6, rating: "r", genres: g("Экшен", "Сверхъестественное"), season: "summer_2023",
    status: "ongoing", kind: "tv", in_rotate: true, color: "#6b2a3c",
  }),
  anime(3, "Атака титанов", "Attack on Titan", {
    description: "Человечество прячется за стенами от [[титанов]].",
    uhd: false, score: 9.1, rating: "r_plus", genres: g("Экшен", "Драма"), season: "spring_2013",
    kind: "tv", in_rotate: true, color: "#5a4a32", episodes_count: 25,
  }),
  anime(4, "Клинок, рассекающий демонов", "Demon Slayer", {
    description: "[i]Тандзиро[/i] становится охотником на демонов, чтобы спасти сестру.",
    uhd: true, score: 8.5, rating: "r", genres: g("Экшен", "Исторический"), season: "spring_2019",
    kind: "tv", in_rotate: true, color: "#2f5d3a", episodes_count: 26,
  }),
  anime(5, "Поднятие уровня в одиночку", "Solo Leveling", {
    description: "Слабейший охотник [[Сон Джину]] получает систему, которая позволяет ему расти без предела.",
    uhd: true, score: 8.3, rating: "r", genres: g("Экшен", "Фэнтези"), season: "winter_2024",
    status: "ongoing", kind: "tv", in_rotate: true, color: "#2b2f6b",
  }),
  anime(6, "Семья шпиона", "Spy x Family", {
    description: "Шпион, убийца и телепатка изображают обычную семью.",
    uhd: false, score: 8.4, rating: "pg_13", genres: g("Комедия", "Экшен"), season: "spring_2022",
    status: "ongoing", kind: "tv", color: "#8a6a2f",
  }),
  anime(7, "Ван-Пис", "One Piece", {
    description: "[[Луффи]] ищет легендарное сокровище [b]Ван-Пис[/b].",
    uhd: false, score: 8.7, rating: "pg_13", genres: g("Приключения", "Комедия"), season: "fall_1999",
    status: "ongoing", kind: "tv", color: "#8f3a2a", episodes_count: 1100,
  }),
  anime(8, "Стальной алхимик: Братство", "Fullmetal Alchemist: Brotherhood", {
    description: "Братья Элрики ищут философский камень.",
    uhd: true, score: 9.1, rating: "r", genres: g("Приключения", "Драма"), season: "spring_2009",
    kind: "tv", color: "#7a5a1f", episodes_count: 64,
  }),
  anime(9, "Твоё имя", "Your Name", {
    description: "Парень из Токио и девушка из деревни внезапно меняются телами.",
    uhd: true, score: 8.9, rating: "pg_13", genres: g("Романтика", "Драма"), season: "summer_2016",
    kind: "movie", color: "#4a6fa5", episodes_count: 1,
  }),
  anime(10, "Унесённые призраками", "Spirited Away", {
    description: "",
    uhd: true, score: 9.0, rating: "g", genres: g("Приключения"), season: "summer_2001",
    kind: "movie", color: "#2f6b5f", episodes_count: 1,
  }),
  anime(11, "Человек-бензопила", "Chainsaw Man", {
    description: "Дэндзи сливается со своим псом-демоном Почитой.",
    uhd: true, score: 8.2, rating: "rx", genres: g("Экшен", "Ужасы"), season: "fall_2022",
    kind: "tv", color: "#9a3b1b",
  }),
  anime(12, "Монолог фармацевта", "The Apothecary Diaries", {
    description: "Маомао, знаток ядов, служит во внутреннем дворце.",
    uhd: false, score: 8.8, rating: "pg_13", genres: g("Детектив", "Драма"), season: "fall_2023",
    status: "ongoing", kind: "tv", color: "#6a4a7a", horizontal_poster: "",
  }),
  anime(13, "Тетрадь смерти", "Death Note", {
    description: "Школьник находит тетрадь, убивающую того, чьё имя в ней записано.",
    uhd: false, score: 8.6, rating: "r", genres: g("Детектив", "Триллер"), season: "fall_2006",
    kind: "tv", color: "#1f1f2a", episodes_count: 37,
  }),
  anime(14, "Врата Штейна", "Steins;Gate", {
    description: "Сумасшедший учёный изобретает машину времени из микроволновки.",
    uhd: false, score: 9.1, rating: "pg_13", genres: g("Фантастика", "Триллер"), season: "spring_2011",
    kind: "tv", color: "#4f5a3a", episodes_count: 24,
  }),
  anime(15, "Мастера меча онлайн", "Sword Art Online", {
    description: "Игроки заперты в виртуальной игре.",
    uhd: false, score: 7.2, rating: "pg_13", genres: g("Экшен", "Фэнтези"), season: "summer_2012",
    kind: "tv", color: "#2a4f8f", episodes_count: 25,
  }),
  anime(16, "Моб Психо 100", "Mob Psycho 100", {
    description: "Школьник-экстрасенс старается жить обычной жизнью.",
    uhd: false, score: 8.5, rating: "pg_13", genres: g("Комедия", "Экшен"), season: "summer_2016",
    kind: "tv", color: "#7a8f3a",
  }),
  anime(17, "Ковбой Бибоп", "Cowboy Bebop", {
    description: "Охотники за головами в 2071 году.",
    uhd: true, score: 8.8, rating: "r", genres: g("Фантастика", "Экшен"), season: "spring_1998",
    kind: "tv", color: "#8f5a2a", episodes_count: 26, banned: true,
  }),
  anime(18, "Невеста чародея", "The Ancient Magus' Bride", {
    description: "Девушку покупает на аукционе чародей с черепом вместо головы.",
    uhd: false, score: 7.9, rating: "pg_13", genres: g("Фэнтези", "Романтика"), season: "spring_2023",
    status: "ongoing", kind: "tv", color: "#3a2a4f", banned: true,
  }),
]);

// Episodes are built from a title's `episodes_count` (at most 12 listed) with these
// translations; title 1 also lacks "Studio Band" on its last episode, so that the
// next-episode button can find no episode.
export const TRANSLATIONS = Object.freeze([
  { title: "Crunchyroll", note: "subtitles" },
  { title: "Studio Band", note: "voice" },
  { title: ANILIBRIA_TRANSLATION_TITLE, note: "voice" },
  { title: "AniDUB", note: "voice" },
]);

export function episodesOf(animeId) {
  const a = ANIME.find((x) => x.id === animeId);
  if (!a) return [];
  const count = Math.min(a.episodes_count, 12);
  const list = [];
  for (let number = 1; number <= count; number++) {
    const translations = TRANSLATIONS
      .filter((t) => !(animeId === 1 && number === count && t.title === "Studio Band"))
      .map((translation) => ({ translation: { ...translation } }));
    list.push({
      ID: animeId * 1000 + number,
      number,
      season: 1,
      picture: `${MEDIA_BASE}media/episodes/${animeId}/${number}.png`,
      anime_id: animeId,
      translations,
    });
  }
  return list;
}

// Positions the service has saved for the signed-in user, newest first.
export const SAVES = Object.freeze([
  { anime_id: 1, number: 3, translation: ANILIBRIA_TRANSLATION_TITLE, time: 3, duration: 6 },
  { anime_id: 3, number: 2, translation: "AniDUB", time: 2, duration: 6 },
  { anime_id: 5, number: 1, translation: "Studio Band", time: 4, duration: 6 },
]);

// The test stream: thirty seconds, two-second segments. Beside it two short
// ones of four seconds: AES-128 encrypted segments, and a master playlist
// whose sound is a separate audio rendition.
export const VIDEO = Object.freeze({
  hls: `${MEDIA_BASE}video/hls/index.m3u8`,
  mp4: `${MEDIA_BASE}video/clip.mp4`,
  duration: 30,
  encrypted: `${MEDIA_BASE}video/hls-aes/index.m3u8`,
  separateAudio: `${MEDIA_BASE}video/hls-audio/index.m3u8`,
  shortDuration: 4,
});

// Source lookups. A rule applies to a title (`anime_id`), its episodes (all when
// absent) and a translation title (any when absent); the first matching rule of a
// lookup gives its answer, and no match gives an empty list.
export const SOURCES = Object.freeze({
  // The service's own uploads ("kodik/additional/").
  own: [
    // A 4K upload of the first episode only, 1080 for every episode.
    { anime_id: 1, episodes: [1], translation: ANILIBRIA_TRANSLATION_TITLE, items: [
      { quality: 1080, src: VIDEO.hls, uploader: "velmora_team", translation: ANILIBRIA_TRANSLATION_TITLE },
      { quality: 2160, src: VIDEO.hls, uploader: "velmora_team", translation: ANILIBRIA_TRANSLATION_TITLE },
    ] },
    { anime_id: 1, translation: ANILIBRIA_TRANSLATION_TITLE, items: [
      { quality: 1080, src: VIDEO.hls, uploader: "velmora_team", translation: ANILIBRIA_TRANSLATION_TITLE },
    ] },
    { anime_id: 2, translation: "Studio Band", items: [
      { quality: 576, src: VIDEO.mp4, uploader: "kitsune", translation: "Studio Band" },
    ] },
  ],
  anilibria: [
    { items: [
      { quality: 480, src: VIDEO.hls, srcName: "AniLibria" },
      { quality: 720, src: VIDEO.hls, srcName: "AniLibria" },
    ] },
  ],
  kodik: [
    // A title the service only plays to signed-in accounts, and one with nothing.
    { anime_id: 13, items: [{ quality: 720, src: "only_auth", srcName: "Kodik" }] },
    { anime_id: 14, items: [{ quality: 720, src: "", srcName: "Kodik" }] },
    { items: [
      { quality: 360, src: VIDEO.mp4, srcName: "Kodik" },
      { quality: "720", src: VIDEO.hls, srcName: "Kodik" },
    ] },
  ],
});

// Skip moments, per episode of any title, inside the first seconds of the test stream.
export function skipsOf(animeId, number) {
  const base = animeId * 10000 + number * 10;
  return [
    { id: base + 1, from: 1, to: 3, momentType: "Опенинг", translation: ANILIBRIA_TRANSLATION_TITLE, moderated: true },
    { id: base + 2, from: 4, to: 5, momentType: "Эндинг", translation: ANILIBRIA_TRANSLATION_TITLE, moderated: false },
    { id: base + 3, from: 1, to: 3, momentType: "Опенинг", translation: "Studio Band", moderated: true },
  ];
}

// The client's connection as the service sees it; "RU" and the other listed
// countries make `banned` titles unavailable.
export const INTERNET_INFO = Object.freeze({ ip: "127.0.0.1", country: "DE", city: "Берлин" });
export const CITIES = Object.freeze({ RU: "Москва", KZ: "Алматы", DE: "Берлин", FR: "Париж", JP: "Токио" });

export const UPDATE = Object.freeze({
  platform: "linux-x86_64",
  manifestPath: "/pcapp/linux/x86_64/manifest.json",
  notes: "Исправления ошибок и улучшения плеера",
  pubDate: "2026-12-01T12:00:00Z",
});
