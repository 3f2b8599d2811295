// Writes the site's icons (icon-192.png, icon-512.png) from the show's own icon, made by the
// web_icons helper (its raw RGB in a file of its own), as PNG files, and the web app manifest that
// names them, each with "?v=" and its content's hash as index.html names its files.
// node web_icons.mjs <helper.js> <site folder>
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {deflateSync} from 'node:zlib';

const [helper, site] = process.argv.slice(2);
const kSizes = [192, 512];

// CRC-32 of PNG chunks (the polynomial 0xEDB88320), by table.
const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}
// An 8-bit RGB PNG of size x size pixels, each row with filter type 0.
function png(rgb, size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (1 + 3 * size));
  for (let y = 0; y < size; ++y) rgb.copy(rows, y * (1 + 3 * size) + 1, y * 3 * size, (y + 1) * 3 * size);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(rows, {level: 9})), chunk('IEND', Buffer.alloc(0))]);
}

const dir = mkdtempSync(join(tmpdir(), 'afterglow-icons-'));
let all;
try {
  execFileSync(process.execPath, [helper, join(dir, 'icons.rgb'), ...kSizes.map(String)], {stdio: 'inherit'});
  all = readFileSync(join(dir, 'icons.rgb'));
} finally {
  rmSync(dir, {recursive: true, force: true});
}
let at = 0;
const icons = [];
for (const size of kSizes) {
  const bytes = 3 * size * size;
  if (all.length < at + bytes) throw new Error(`the icon helper gave ${all.length} bytes`);
  const file = png(all.subarray(at, at + bytes), size);
  writeFileSync(join(site, `icon-${size}.png`), file);
  const hash = createHash('sha256').update(file).digest('hex').slice(0, 16);
  icons.push({src: `icon-${size}.png?v=${hash}`, sizes: `${size}x${size}`, type: 'image/png', purpose: 'any'});
  at += bytes;
}
const manifest = {
  name: 'Afterglow', short_name: 'Afterglow',
  description: 'A real-time 1990s-style demo: a 320x200 256-colour show in step with tracker music.',
  start_url: './', scope: './', display: 'standalone', background_color: '#000000', theme_color: '#000000', icons,
};
writeFileSync(join(site, 'manifest.webmanifest'), `${JSON.stringify(manifest, null, 2)}\n`);
