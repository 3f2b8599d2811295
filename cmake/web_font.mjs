// Writes the page's text-mode font (font.js) from a Linux console font of Debian's
// console-setup-linux: 8x16 VGA glyphs with the Unicode characters each one stands for. The few
// code page 437 characters the font lacks (the half blocks and the dark shade) are drawn here.
// node web_font.mjs FONT.psf.gz OUT.js
import {readFileSync, writeFileSync} from 'node:fs';
import {gunzipSync} from 'node:zlib';

const [input, output] = process.argv.slice(2);
const data = gunzipSync(readFileSync(input));
if (data[0] !== 0x36 || data[1] !== 0x04) throw new Error(`${input}: not a PSF1 font`);
const mode = data[2], height = data[3];
if (height !== 16 || !(mode & 2)) throw new Error(`${input}: need an 8x16 font with a Unicode table`);
const count = mode & 1 ? 512 : 256;
const glyphs = [];
for (let g = 0; g < count; ++g) glyphs.push(data.subarray(4 + g * height, 4 + (g + 1) * height));

// The Unicode table: for each glyph its characters, ended by 0xFFFF; 0xFFFE starts sequences
// of combining characters, which a text screen never needs.
const glyphOf = new Map();
let g = 0, inSequence = false;
for (let i = 4 + count * height; i + 1 < data.length && g < count; i += 2) {
  const v = data[i] | (data[i + 1] << 8);
  if (v === 0xFFFF) {
    ++g;
    inSequence = false;
  } else if (v === 0xFFFE) {
    inSequence = true;
  } else if (!inSequence && !glyphOf.has(v)) {
    glyphOf.set(v, g);
  }
}

const rows = (f) => Uint8Array.from({length: height}, (_, y) => f(y));
const drawn = new Map([
  [0x2580, rows((y) => (y < 8 ? 0xFF : 0))],     // upper half block
  [0x2584, rows((y) => (y < 8 ? 0 : 0xFF))],     // lower half block
  [0x258C, rows(() => 0xF0)],                    // left half block
  [0x2590, rows(() => 0x0F)],                    // right half block
]);
const light = glyphOf.get(0x2591);
if (light !== undefined) drawn.set(0x2593, rows((y) => ~glyphs[light][y] & 0xFF));  // dark shade: light inverted
for (const [cp, bits] of drawn) {
  if (glyphOf.has(cp)) continue;
  glyphOf.set(cp, glyphs.length);
  glyphs.push(bits);
}

const bits = Buffer.concat(glyphs.map((b) => Buffer.from(b)));
const pairs = [...glyphOf].sort((a, b) => a[0] - b[0]).flat();
writeFileSync(output, `'use strict';
// Made by cmake/web_font.mjs from ${input.split('/').pop()} (Debian's console-setup-linux): 8x16 glyphs, one
// byte a row, and for each character the glyph that draws it (pairs of code point, glyph).
var DemoFont = {width: 8, height: ${height}, bits: '${bits.toString('base64')}', glyphOf: [${pairs.join(',')}]};
`);
