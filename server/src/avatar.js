// Generated profile pictures: a symmetric 5x5 pattern from a hash of the id,
// drawn as a PNG so any image loader takes it.
import crypto from 'node:crypto';
import zlib from 'node:zlib';

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function hsl(h, s, l) {
  const a = s * Math.min(l, 1 - l);
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

export const minSize = 16;
export const maxSize = 512;

export function avatarPng(id, size = 128) {
  const side = Math.max(minSize, Math.min(maxSize, Math.floor(size) || 128));
  const hash = crypto.createHash('sha256').update(String(id)).digest();
  const fg = hsl((hash[0] * 360) / 256, 0.55, 0.5);
  const bg = [240, 240, 236];
  const cells = [];
  for (let y = 0; y < 5; y++) {
    for (let x = 0; x < 3; x++) cells[y * 5 + x] = cells[y * 5 + (4 - x)] = (hash[1 + y * 3 + x] & 1) === 1;
  }
  const raw = Buffer.alloc(side * (side * 3 + 1));
  const margin = side / 10;
  const cell = (side - 2 * margin) / 5;
  for (let py = 0; py < side; py++) {
    const row = py * (side * 3 + 1);
    raw[row] = 0; // no filter
    for (let px = 0; px < side; px++) {
      const cx = Math.floor((px - margin) / cell);
      const cy = Math.floor((py - margin) / cell);
      const on = cx >= 0 && cx < 5 && cy >= 0 && cy < 5 && cells[cy * 5 + cx];
      const [r, g, b] = on ? fg : bg;
      raw[row + 1 + px * 3] = r;
      raw[row + 2 + px * 3] = g;
      raw[row + 3 + px * 3] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
