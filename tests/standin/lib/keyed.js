// Streams made at request time from the committed ones, so that no large
// fixture is needed: every segment is padded with null TS packets to more
// than 128 KiB (hls.js streams a segment in pieces of at least that much), and
// the keyed ones are then encrypted with AES-128 under the key of hls-aes/.
//
//  - video/keyed-levels/index.m3u8: a master of two levels of the thirty-second
//    stream, level 0 keyed ("keyed-<n>.ts") and level 1 clear ("clear-<n>.ts").
//  - video/keyed-audio/index.m3u8: the four seconds of hls-audio/ with clear
//    video ("video-<n>.ts") and a keyed audio rendition ("audio-<n>.ts").
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

const PACKET = 188;
/** A padded segment is at least this long: more than one 128 KiB piece. */
export const PADDED_BYTES = 160 * 1024;
const KEY_PATH = "video/keyed/enc.key";

/** A TS null packet (PID 0x1FFF): every demuxer skips it. */
const NULL_PACKET = (() => {
  const packet = Buffer.alloc(PACKET, 0xff);
  packet.set([0x47, 0x1f, 0xff, 0x10]);
  return packet;
})();

/**
 * The segment's packets spread over at least PADDED_BYTES, with null packets
 * between them, so that its media lies in every piece it is sent in.
 */
export function padSegment(segment) {
  const packets = Math.floor(segment.length / PACKET);
  const wanted = Math.ceil(PADDED_BYTES / PACKET);
  const fill = Math.max(0, wanted - packets);
  const out = [];
  for (let i = 0; i < packets; i += 1) {
    out.push(segment.subarray(i * PACKET, (i + 1) * PACKET));
    const nulls = Math.floor(((i + 1) * fill) / packets) - Math.floor((i * fill) / packets);
    for (let n = 0; n < nulls; n += 1) out.push(NULL_PACKET);
  }
  return Buffer.concat(out);
}

/** AES-128-CBC with PKCS#7 padding and a zero IV, as the playlists' key tag says. */
export function encryptSegment(segment, key) {
  const cipher = crypto.createCipheriv("aes-128-cbc", key, Buffer.alloc(16));
  return Buffer.concat([cipher.update(segment), cipher.final()]);
}

const KEY_TAG = `#EXT-X-KEY:METHOD=AES-128,URI="/${KEY_PATH}",IV=0x00000000000000000000000000000000`;

/** A media playlist's segment names renamed by `rename`, with a key tag when `keyed`. */
function rewritePlaylist(text, rename, keyed) {
  const lines = text.split("\n").map((line) => (/^[\w.-]+\.ts$/.test(line) ? rename(line) : line));
  if (keyed) lines.splice(lines.findIndex((line) => line.startsWith("#EXTINF")), 0, KEY_TAG);
  return lines.join("\n");
}

const segmentNumber = (name) => Number(/(\d+)\.ts$/.exec(name)[1]);

export function keyedStreams(mediaDir) {
  const read = (file) => fs.readFileSync(path.join(mediaDir, file));
  const key = read("hls-aes/enc.key");
  const cache = new Map();
  const made = (name, make) => {
    if (!cache.has(name)) cache.set(name, make());
    return cache.get(name);
  };
  const playlist = (text) => ({ type: "application/vnd.apple.mpegurl", data: Buffer.from(text) });
  const segment = (data) => ({ type: "video/mp2t", data });
  const padded = (file) => padSegment(read(file));

  const levels = {
    "index.m3u8": () => playlist([
      "#EXTM3U",
      "#EXT-X-VERSION:3",
      '#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=256x144,CODECS="avc1.42c01e,mp4a.40.2"',
      "keyed.m3u8",
      '#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=256x144,CODECS="avc1.42c01e,mp4a.40.2"',
      "clear.m3u8",
      "",
    ].join("\n")),
    "keyed.m3u8": () => playlist(rewritePlaylist(read("hls/index.m3u8").toString(), (s) => `keyed-${segmentNumber(s)}.ts`, true)),
    "clear.m3u8": () => playlist(rewritePlaylist(read("hls/index.m3u8").toString(), (s) => `clear-${segmentNumber(s)}.ts`, false)),
  };
  const audio = {
    "index.m3u8": () => playlist(read("hls-audio/index.m3u8").toString()),
    "video.m3u8": () => playlist(rewritePlaylist(read("hls-audio/video.m3u8").toString(), (s) => `video-${segmentNumber(s)}.ts`, false)),
    "audio.m3u8": () => playlist(rewritePlaylist(read("hls-audio/audio.m3u8").toString(), (s) => `audio-${segmentNumber(s)}.ts`, true)),
  };

  /** The generated file at `video/<folder>/<name>`, or null (also for a segment the stream lacks). */
  return function generated(folder, name) {
    try {
      return make(folder, name);
    } catch (error) {
      if (error.code === "ENOENT") return null;
      throw error;
    }
  };

  function make(folder, name) {
    if (`video/${folder}/${name}` === KEY_PATH) return { type: "application/octet-stream", data: key };
    const media = /^(keyed|clear|video|audio)-(\d+)\.ts$/.exec(name);
    if (folder === "keyed-levels") {
      if (levels[name]) return made(`${folder}/${name}`, levels[name]);
      if (media?.[1] === "keyed") return made(name, () => segment(encryptSegment(padded(`hls/segment${media[2]}.ts`), key)));
      if (media?.[1] === "clear") return made(name, () => segment(padded(`hls/segment${media[2]}.ts`)));
    }
    if (folder === "keyed-audio") {
      if (audio[name]) return made(`${folder}/${name}`, audio[name]);
      if (media?.[1] === "audio") return made(name, () => segment(encryptSegment(padded(`hls-audio/audio${media[2]}.ts`), key)));
      if (media?.[1] === "video") return made(name, () => segment(padded(`hls-audio/video${media[2]}.ts`)));
    }
    return null;
  }
}
