// The service's API host: tokens, sign-in, the account, catalogue, episodes,
// saves, skips, friends and uploads.
import {
  ME, USERS, ANIME, PRESENCE, episodesOf, skipsOf, SOURCES, CITIES,
} from "../data.js";
import { lookup } from "./sources.js";

const PLAIN = new Set([
  "POST users/auth/refresh", "POST users/auth/access",
  "POST app2/auth/login", "POST app2/auth/email/send", "POST app2/auth/email/login",
  "GET i",
]);

const userByName = (name) => USERS.find((u) => u.username === name) ?? null;
const publicUser = (u) => ({ id: u.id, username: u.username, level: u.level });

function paginate(list, query, defaultSize) {
  const size = Math.max(0, Number(query.size ?? defaultSize) || 0);
  const page = Math.max(0, Number(query.page ?? 0) || 0);
  return list.slice(page * size, page * size + size);
}

function filterAnime(query) {
  const truthy = (v) => v === "true";
  return ANIME.filter((a) =>
    (query.in_rotate == null || a.in_rotate === truthy(query.in_rotate)) &&
    (query.uhd == null || a.uhd === truthy(query.uhd)) &&
    (query.score_start == null || a.score >= Number(query.score_start)) &&
    (query.status == null || a.status === query.status) &&
    (query.kind == null || a.kind === query.kind));
}

// Episodes and translations that have a 1080 or 2160 upload of the service's own.
function badgesOf(animeId) {
  const out = [];
  for (const ep of episodesOf(animeId)) {
    for (const { translation } of ep.translations) {
      for (const item of lookup(SOURCES.own, animeId, ep.number, translation.title)) {
        if (item.quality === 1080 || item.quality === 2160) {
          out.push({ translation: translation.title, episode: ep.number, anime_id: animeId, quality: item.quality });
        }
      }
    }
  }
  return out;
}

function statusWith(data, name) {
  if (data.friends.has(name)) return "friend";
  if (data.received.some((r) => r.sender === name)) return "received";
  if (data.sent.has(name)) return "sended";
  return "none";
}

export function apiHandler(state) {
  return async (ctx) => {
    const { method, segments: s, query } = ctx;
    const route = `${method} ${ctx.path}`;
    const body = ctx.jsonBody ?? {};
    const { scenario, data } = state;

    // Calls that carry no bearer token.
    if (PLAIN.has(route)) {
      switch (route) {
        case "GET i": {
          if (scenario.internetInfoStatus != null) return ctx.json(scenario.internetInfoStatus, { error: "unavailable" });
          const country = scenario.country;
          return ctx.json(200, { ip: "127.0.0.1", country, city: CITIES[country] ?? "" });
        }
        case "POST users/auth/refresh": {
          const name = state.refresh.get(body.refreshToken);
          if (!name) return ctx.json(401, { error: "invalid refresh token" });
          return ctx.json(200, state.issueTokens(name));
        }
        case "POST users/auth/access": {
          const name = state.refresh.get(body.refreshToken);
          if (!name) return ctx.json(401, { error: "invalid refresh token" });
          return ctx.json(200, { accessToken: state.issueAccess(name) });
        }
        case "POST app2/auth/login":
          if (!scenario.wrongPassword && body.username === ME.username && body.password === data.password) {
            return ctx.json(201, state.issueTokens(ME.username));
          }
          return ctx.json(401, { error: "Неверное имя пользователя или пароль" });
        case "POST app2/auth/email/send":
          if (body.email !== ME.email || typeof body.redirect !== "string") return ctx.json(404, { error: "Пользователь не найден" });
          return ctx.json(200, { sent: true });
        case "POST app2/auth/email/login":
          if (!scenario.wrongPassword && body.code === ME.emailCode) return ctx.json(201, state.issueTokens(ME.username));
          return ctx.json(401, { error: "Неверный код" });
      }
    }

    if (route === "GET users/me" && scenario.usersMeStatus != null) {
      return ctx.json(scenario.usersMeStatus, { error: "scenario" });
    }
    const me = state.userOf(ctx.req.headers);
    if (!me) {
      // The client tells a 403 of `users/me` apart: it signs out.
      return ctx.json(route === "GET users/me" ? 403 : 401, { error: "unauthorized" });
    }

    if (route === "GET users/me") return ctx.json(200, { ...publicUser(me), email: ME.email });

    // Catalogue.
    if (method === "GET" && ctx.path === "anime/filter") return ctx.json(200, paginate(filterAnime(query), query, 15));
    if (method === "GET" && ctx.path === "anime/ids") {
      const ids = String(query.ids ?? "").split(",").filter(Boolean).map(Number);
      return ctx.json(200, ids.map((id) => ANIME.find((a) => a.id === id)).filter(Boolean));
    }
    if (method === "GET" && ctx.path === "anime/search") {
      const kw = String(query.keyword ?? "").toLowerCase();
      const found = kw === "" ? [] : ANIME.filter((a) =>
        a.titles.russian.toLowerCase().includes(kw) || a.titles.english.toLowerCase().includes(kw));
      return ctx.json(200, paginate(found, { size: query.limit ?? 10, page: query.page }, 10));
    }

    // Episodes, saves, skips, badges.
    if (method === "GET" && s[0] === "episodes" && s[1] === "anime" && s.length === 3) {
      return ctx.json(200, episodesOf(Number(s[2])));
    }
    if (method === "GET" && s[0] === "episodes" && s[1] === "saves" && s[2] === "anime" && s.length === 4) {
      const id = Number(s[3]);
      const list = data.saves.filter((x) => x.anime_id === id).map((x) => ({
        episode: { ID: x.anime_id * 1000 + x.number, anime_id: x.anime_id, number: x.number, season: 1 },
        translation: x.translation,
        time: x.time,
        duration: x.duration,
        updated_at: Math.floor(x.saved_at / 1000),
      }));
      return ctx.json(200, paginate(list, { size: query.size ?? 20 }, 20));
    }
    if (route === "GET episodes/saves/recently") {
      return ctx.json(200, [...new Set(data.saves.map((x) => x.anime_id))]);
    }
    if (route === "POST episodes/saves/save") {
      const { anime_id, number, translation, time, duration } = body;
      if (!Number.isFinite(anime_id) || !Number.isFinite(number) || !Number.isFinite(time)) {
        return ctx.json(400, { error: "anime_id, number and time are required numbers" });
      }
      data.saves = data.saves.filter((x) => !(x.anime_id === anime_id && x.number === number));
      data.saves.unshift({ anime_id, number, translation, time, duration, saved_at: Date.now() });
      return ctx.json(200, { saved: true });
    }
    if (method === "GET" && s[0] === "skips" && s[1] === "find" && s.length === 4) {
      return ctx.json(200, skipsOf(Number(s[2]), Number(s[3])));
    }
    if (method === "GET" && s[0] === "kodik" && s[1] === "velmora" && s[2] === "list" && s.length === 4) {
      return ctx.json(200, badgesOf(Number(s[3])));
    }

    // Friends and users.
    if (route === "GET users/friends/my") {
      const all = [...data.friends].map(userByName).filter(Boolean).map((u) => ({ target: publicUser(u) }));
      return ctx.json(200, { content: paginate(all, query, 5), count: all.length });
    }
    if (route === "GET users/friends/requests/received") {
      const all = data.received.map((r) => ({ id: r.id, sender: publicUser(userByName(r.sender)) }));
      return ctx.json(200, paginate(all, query, 5));
    }
    if (route === "GET events/presense") {
      const names = String(query.users ?? "").split(",");
      const now = Date.now() / 1000;
      return ctx.json(200, PRESENCE.filter((p) => names.includes(p.username)).map(({ age, ...p }) => ({
        ...p, updated_at: Math.floor(now - age),
      })));
    }
    if (s[0] === "users" && s[1] === "friends" && s.length === 4 && s[2] === "status" && method === "GET") {
      if (!userByName(s[3])) return ctx.json(404, { error: "Пользователь не найден" });
      return ctx.json(200, statusWith(data, s[3]));
    }
    if (s[0] === "users" && s[1] === "friends" && s[2] === "requests" && s.length === 4 && method === "PUT") {
      const name = s[3];
      if (!userByName(name) || name === me.username) return ctx.json(404, { error: "Пользователь не найден" });
      const status = statusWith(data, name);
      if (status === "received") {
        data.received = data.received.filter((r) => r.sender !== name);
        data.friends.add(name);
      } else if (status === "none") {
        data.sent.add(name);
      } else {
        return ctx.json(409, { error: "Заявка уже существует" });
      }
      return ctx.json(200, { status: statusWith(data, name) });
    }
    if (s[0] === "users" && s[1] === "friends" && s.length === 3 && method === "DELETE") {
      if (!data.friends.delete(s[2])) return ctx.json(404, { error: "Не в друзьях" });
      return ctx.json(200, { status: "none" });
    }
    if (method === "GET" && s[0] === "users" && s[1] === "info" && s.length === 3) {
      const u = userByName(s[2]);
      return u ? ctx.json(200, publicUser(u)) : ctx.json(404, { error: "Пользователь не найден" });
    }
    if (method === "GET" && s[0] === "app2" && s[1] === "users" && s[2] === "search" && s.length === 4) {
      const text = s[3].toLowerCase();
      const content = USERS.filter((u) => text !== "" && u.username.toLowerCase().includes(text)).map(publicUser);
      return ctx.json(200, { content, totalElements: content.length });
    }

    // Profile uploads and password.
    if (method === "POST" && s[0] === "media" && s[1] === "a" && s[2] === "upload" && s.length === 4) {
      const kind = s[3];
      const part = ctx.record.parts?.find((p) => p.name === "upload");
      if (!["avatar", "banner"].includes(kind) || !part) return ctx.json(400, { error: "expected a form with the field \"upload\"" });
      data.uploads[kind] = { contentType: part.contentType ?? "application/octet-stream", data: Buffer.from(part.base64, "base64") };
      return ctx.json(200, { status: "ok" });
    }
    if (route === "POST app2/users/update/password") {
      if (typeof body.password !== "string" || body.password.length < 8) return ctx.json(400, { error: "Пароль слишком короткий" });
      data.password = body.password;
      return ctx.json(200, { status: "ok" });
    }
  };
}
