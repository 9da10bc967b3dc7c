// Draws the page's icons (a violet four-pointed star on the app's dark ground) into public/.
// Run once with node; the PNGs are committed.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function drawIcon(size) {
  const rows = [];
  const c = (size - 1) / 2;
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x++) {
      const dx = Math.abs(x - c) / (size / 2);
      const dy = Math.abs(y - c) / (size / 2);
      const corner = Math.max(dx, dy) > 0.94 && Math.hypot(dx - 0.72, dy - 0.72) > 0.22 && dx > 0.72 && dy > 0.72;
      // Star: |x|^0.5 + |y|^0.5 <= r, a four-pointed astroid.
      const star = Math.sqrt(dx) + Math.sqrt(dy) <= 0.95;
      const o = 1 + x * 4;
      if (corner) {
        row.fill(0, o, o + 4);
      } else if (star) {
        const t = Math.min(1, Math.hypot(dx, dy) * 1.4);
        row[o] = Math.round(0x8b + (0x06 - 0x8b) * t * 0.4);
        row[o + 1] = Math.round(0x5c + (0xb6 - 0x5c) * t * 0.4);
        row[o + 2] = Math.round(0xf6 + (0xd4 - 0xf6) * t * 0.4);
        row[o + 3] = 255;
      } else {
        row[o] = 13;
        row[o + 1] = 13;
        row[o + 2] = 16;
        row[o + 3] = 255;
      }
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return png;
}

const out = new URL('../public/', import.meta.url);
const small = drawIcon(32);
for (const name of ['favicon.png', 'icons/icon-16.png', 'icons/icon-32.png']) writeFileSync(new URL(name, out), small);
writeFileSync(new URL('icons/icon-48.png', out), drawIcon(64));
writeFileSync(new URL('icons/icon-128.png', out), drawIcon(128));

const star = 'M64 8 C70 48 80 58 120 64 C80 70 70 80 64 120 C58 80 48 70 8 64 C48 58 58 48 64 8 Z';
const logo = (ground) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">` +
  `<rect width="128" height="128" rx="24" fill="${ground}"/>` +
  `<path d="${star}" fill="#8b5cf6"/></svg>\n`;
writeFileSync(new URL('icons/logo-dark.svg', out), logo('#0d0d10'));
writeFileSync(new URL('icons/logo-light.svg', out), logo('#f3f4f6'));
