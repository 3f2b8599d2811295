'use strict';
// The 320x200 picture in the page, shown 4:3 and sharp as the native window does: scaled up by
// the largest whole factor with nearest neighbour into the screen canvas, which the browser then
// scales smoothly to the final size, the rectangle the native window's sharp mode gives it in the
// stage (the compositor does that last step, so it costs the page's thread nothing). That
// rectangle comes from the program itself (useFit); until the first run is loaded the screen stays
// hidden. In text mode the same place shows the text screen (640x400, see text.js) the same way.
var DemoPicture = (() => {
  const W = 320, H = 200;

  class Picture {
    constructor(stage, screen, text) {
      this.stage = stage;
      this.text = text;      // DemoText.TextScreen
      this.textMode = true;  // the PC starts in text mode
      this.screen = screen;
      this.view = screen.getContext('2d', {alpha: false});
      this.source = document.createElement('canvas');
      this.source.width = W;
      this.source.height = H;
      this.sourceView = this.source.getContext('2d', {alpha: false, willReadFrequently: true});
      this.image = this.sourceView.createImageData(W, H);
      this.image.data.fill(255);
      this.black = new Uint8ClampedArray(W * H * 4);
      for (let i = 3; i < this.black.length; i += 4) this.black[i] = 255;
      // The latest picture: a function giving its RGBA bytes (in the program's heap while it runs).
      this.latest = () => this.black;
      this.dirty = false;
      this.presented = 0;  // pictures drawn on the screen
      this.place = null;     // (w, h) of the stage in device pixels -> {w, h} of the picture
      this.fit();
      new ResizeObserver(() => this.fit()).observe(stage);
      document.addEventListener('fullscreenchange', () => this.fit());
    }

    // The show handed a new picture (a function giving its RGBA bytes, read when it is drawn);
    // it is drawn at the page's next frame.
    take(picture) {
      this.latest = picture;
      this.dirty = true;
      if (this.textMode) {
        this.textMode = false;
        this.fit();
      }
    }

    // The show went back to text mode: its screen, cleared, takes the picture's place.
    showText() {
      this.text.clear();
      this.textMode = true;
      this.fit();
    }

    // The text screen changed.
    textChanged() {
      if (this.textMode) this.dirty = true;
    }

    // Puts a picture (RGBA, opaque) into the source canvas as it is, without a copy.
    put(rgba) {
      this.sourceView.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, W * H * 4), W, H), 0, 0);
    }

    // The run ended: its latest picture stays, in the page's own memory.
    keep() {
      const copy = Uint8ClampedArray.from(this.latest());
      this.latest = () => copy;
    }

    // The picture as the page shows it, read back from its source canvas: 320x200 RGB.
    capture(rgb) {
      const put = this.image.data;
      for (let i = 0, o = 0; i < W * H * 3; i += 3, o += 4) {
        put[o] = rgb[i];
        put[o + 1] = rgb[i + 1];
        put[o + 2] = rgb[i + 2];
      }
      this.put(put);
      this.dirty = true;
      const rgba = this.sourceView.getImageData(0, 0, W, H).data;
      const out = new Uint8Array(W * H * 3);
      for (let i = 0, o = 0; o < out.length; i += 4, o += 3) {
        out[o] = rgba[i];
        out[o + 1] = rgba[i + 1];
        out[o + 2] = rgba[i + 2];
      }
      return out;
    }

    // A new run: the text screen, cleared, as the PC was before the show.
    clear() {
      this.latest = () => this.black;
      this.showText();
    }

    // The program's placing of the picture: `fit(w, h)` gives the picture's width and height
    // packed as width * 65536 + height.
    useFit(fit) {
      this.place = (w, h) => {
        const packed = fit(w, h);
        return {w: packed >>> 16, h: packed & 0xFFFF};
      };
      this.fit();
    }

    fit() {
      this.screen.style.visibility = this.place ? '' : 'hidden';
      if (!this.place) return;
      const dpr = window.devicePixelRatio || 1;
      const box = this.stage.getBoundingClientRect();
      const bw = Math.max(1, Math.floor(box.width * dpr)), bh = Math.max(1, Math.floor(box.height * dpr));
      const {w, h} = this.place(bw, bh);
      const sw = this.textMode ? this.text.canvas.width : W, sh = this.textMode ? this.text.canvas.height : H;
      const k = Math.max(1, Math.min(Math.floor(w / sw), Math.floor(h / sh)));
      this.screen.width = sw * k;
      this.screen.height = sh * k;
      this.screen.style.width = `${w / dpr}px`;
      this.screen.style.height = `${h / dpr}px`;
      // A canvas loses its picture when it is resized: the latest one goes back at once.
      this.dirty = true;
      this.draw();
    }

    // Draws the latest picture when there is a new one; true when it did.
    draw() {
      if (!this.dirty) return false;
      this.dirty = false;
      ++this.presented;
      let source = this.source;
      if (this.textMode) source = this.text.render();
      else this.put(this.latest());
      this.view.imageSmoothingEnabled = false;
      this.view.drawImage(source, 0, 0, this.screen.width, this.screen.height);
      return true;
    }
  }

  return {Picture};
})();
