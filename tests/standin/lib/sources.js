// The service's second API host: video-source lookups and error reports.
import { SOURCES, ANILIBRIA_TRANSLATION_TITLE } from "../data.js";

// The answer of one lookup table for a title, episode and translation.
export function lookup(rules, animeId, episode, translation) {
  const rule = rules.find((r) =>
    (r.anime_id == null || r.anime_id === animeId) &&
    (r.episodes == null || r.episodes.includes(episode)) &&
    (r.translation == null || r.translation === translation));
  return rule ? rule.items.map((x) => ({ ...x })) : [];
}

export function sourcesHandler(state) {
  return async (ctx) => {
    const { method, segments: s, query } = ctx;
    const { scenario } = state;

    // Reports are a sink: accepted with or without a token, read from the log.
    if (method === "POST" && s[0] === "reports" && s[1] === "catch") {
      const b = ctx.jsonBody;
      if (!b || typeof b.classification !== "string" || b.error === undefined) {
        return ctx.json(400, { error: "classification and error are required" });
      }
      return ctx.json(200, { received: true });
    }

    const isOwn = method === "GET" && s[0] === "kodik" && s[1] === "additional" && s.length === 4;
    const isOther = method === "GET" && s[0] === "videos" && s[1] === "sources" && s.length === 4;
    if (!isOwn && !isOther) return;
    if (!state.userOf(ctx.req.headers)) return ctx.json(401, { error: "unauthorized" });

    const animeId = Number(s[2]);
    const episode = Number(s[3]);
    const translation = String(query.translation ?? "");
    let name;
    let table;
    if (isOwn) {
      name = "velmora";
      table = SOURCES.own;
    } else if (query.source === "kodik") {
      name = "kodik";
      table = SOURCES.kodik;
    } else if (query.source === ANILIBRIA_TRANSLATION_TITLE.toLowerCase()) {
      name = "anilibria";
      table = SOURCES.anilibria;
    } else {
      return ctx.json(400, { error: `unknown source "${query.source}"` });
    }
    if (scenario.failLookups.includes(name)) return ctx.json(500, { error: `${name} lookup failed` });
    return ctx.json(200, lookup(table, animeId, episode, translation));
  };
}
