// Small generated pictures: a solid colour, so a poster's average colour is
// known exactly, with an optional lighter stripe for avatars and banners.
import zlib from "node:zlib";
import crypto from "node:crypto";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export function hexToRgb(hex) {
  const v = parseInt(hex.replace(/^#/, ""), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

// A stable colour for any name, dark enough for white text on it.
export function colourFor(name) {
  const h = crypto.createHash("sha1").update(name).digest();
  return "#" + [h[0], h[1], h[2]].map((b) => (40 + (b % 120)).toString(16).padStart(2, "0")).join("");
}

export function png(width, height, hex, { stripe = false } = {}) {
  const [r, g, b] = hexToRgb(hex);
  const light = [r, g, b].map((c) => Math.min(255, c + 60));
  const row = Buffer.alloc(1 + width * 3);
  const raw = [];
  for (let y = 0; y < height; y++) {
    const inStripe = stripe && y >= Math.floor(height * 0.4) && y < Math.ceil(height * 0.6);
    const [cr, cg, cb] = inStripe ? light : [r, g, b];
    for (let x = 0; x < width; x++) row.set([cr, cg, cb], 1 + x * 3);
    raw.push(Buffer.from(row));
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(raw))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
