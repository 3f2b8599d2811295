'use strict';
// The PC's 80x25 text screen, as the show's start-up and closing lines were printed on it: light
// grey on black in the VGA's 8x16 glyphs (font.js), line feed and carriage return as a DOS
// console takes them, scrolling up at the bottom. It is drawn into a 640x400 canvas that the
// picture shows in its 4:3 place, as the monitor showed text mode.
var DemoText = (() => {
  const kCols = 80, kRows = 25;
  const kInk = [0xAA, 0xAA, 0xAA];  // the text attribute 07
  const font = DemoFont;
  const glyphBits = Uint8Array.from(atob(font.bits), (c) => c.charCodeAt(0));
  const glyphOf = new Map();
  for (let i = 0; i < font.glyphOf.length; i += 2) glyphOf.set(font.glyphOf[i], font.glyphOf[i + 1]);
  const kUnknown = glyphOf.get(0xFFFD) ?? glyphOf.get(0x3F);

  class TextScreen {
    constructor() {
      this.canvas = document.createElement('canvas');
      this.canvas.width = kCols * font.width;
      this.canvas.height = kRows * font.height;
      this.view = this.canvas.getContext('2d', {alpha: false});
      this.image = this.view.createImageData(this.canvas.width, this.canvas.height);
      this.cells = new Uint32Array(kCols * kRows);
      this.clear();
    }

    // A mode set clears the screen and puts the cursor home.
    clear() {
      this.cells.fill(0x20);
      this.row = this.col = 0;
      this.changed = true;
    }

    // The screen's characters as text, one line per row, trailing blanks dropped (for tests and readers).
    lines() {
      const out = [];
      for (let r = 0; r < kRows; ++r)
        out.push(String.fromCodePoint(...this.cells.subarray(r * kCols, (r + 1) * kCols)).replace(/ +$/, ''));
      return out;
    }

    // Characters on the screen that the font has no glyph for.
    missingGlyphs() {
      return [...new Set(this.cells)].filter((cp) => !glyphOf.has(cp)).map((cp) => String.fromCodePoint(cp));
    }

    lineFeed() {
      if (++this.row < kRows) return;
      this.row = kRows - 1;
      this.cells.copyWithin(0, kCols);
      this.cells.fill(0x20, (kRows - 1) * kCols);
    }

    put(text) {
      for (const ch of text) {
        const cp = ch.codePointAt(0);
        if (cp === 0x0A) {
          this.lineFeed();
        } else if (cp === 0x0D) {
          this.col = 0;
        } else if (cp === 0x08) {
          if (this.col > 0) --this.col;
        } else if (cp === 0x09) {
          this.col = Math.min(kCols - 1, (this.col + 8) & ~7);
        } else if (cp >= 0x20) {
          this.cells[this.row * kCols + this.col] = cp;
          if (++this.col === kCols) {
            this.col = 0;
            this.lineFeed();
          }
        }
      }
      this.changed = true;
    }

    // The screen's canvas, drawn again when its characters changed.
    render() {
      if (!this.changed) return this.canvas;
      this.changed = false;
      const out = this.image.data, stride = this.canvas.width * 4;
      for (let r = 0; r < kRows; ++r) {
        for (let c = 0; c < kCols; ++c) {
          const glyph = glyphOf.get(this.cells[r * kCols + c]) ?? kUnknown;
          for (let y = 0; y < font.height; ++y) {
            const bits = glyphBits[glyph * font.height + y];
            let o = (r * font.height + y) * stride + c * font.width * 4;
            for (let x = 0; x < font.width; ++x, o += 4) {
              const lit = (bits << x) & 0x80;
              out[o] = lit ? kInk[0] : 0;
              out[o + 1] = lit ? kInk[1] : 0;
              out[o + 2] = lit ? kInk[2] : 0;
              out[o + 3] = 255;
            }
          }
        }
      }
      this.view.putImageData(this.image, 0, 0);
      return this.canvas;
    }
  }

  return {TextScreen};
})();
