'use strict';
// The picture's place in the page, shown 4:3 and sharp as the native window does: scaled up by
// the largest whole factor with nearest neighbour into the screen canvas, which the browser then
// scales smoothly to the final size, the rectangle the native window's sharp mode gives it in the
// stage (the compositor does that last step). That rectangle comes from the program itself
// (useFit); until the program is loaded the picture's place stays empty. The show's pictures are
// drawn by the program's thread into the screen canvas (program.js); in text mode the same place
// shows the text screen (640x400, see text.js), drawn here; on a narrow screen, where 80 columns
// would be too small to read, its lines alone as text that wraps.
var DemoPicture = (() => {
  const W = 320, H = 200;

  class Picture {
    constructor(stage, screen, textCanvas, text) {
      this.stage = stage;
      this.text = text;      // DemoText.TextScreen
      this.textMode = true;  // the PC starts in text mode
      this.screen = screen;  // the show's canvas, handed to the program's thread
      this.textCanvas = textCanvas;
      this.textView = textCanvas.getContext('2d', {alpha: false});
      this.onSize = null;    // (w, h): the screen canvas's size, for the thread that draws it
      this.screenSize = '';
      this.dirty = false;
      this.frame = 0;
      this.place = null;     // (w, h) of the stage in device pixels -> {w, h} of the picture
      this.lines = document.getElementById('lines');
      this.narrow = window.matchMedia('(max-width: 600px)');
      this.narrow.addEventListener('change', () => this.fit());
      this.fit();
      new ResizeObserver(() => this.fit()).observe(stage);
      document.addEventListener('fullscreenchange', () => this.fit());
    }

    // A fresh screen canvas for the next run (a canvas hands its drawing to a thread once).
    newScreen() {
      const fresh = this.screen.cloneNode(false);
      this.screen.replaceWith(fresh);
      this.screen = fresh;
      this.screenSize = '';
      this.fit();
      return fresh;
    }

    // The show switched between text mode (its screen cleared) and pictures.
    setTextMode(text) {
      if (text) this.text.clear();
      this.textMode = text;
      this.fit();
    }

    // The text screen changed: drawn at the page's next frame.
    textChanged() {
      if (!this.textMode || this.frame) return;
      this.dirty = true;
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.draw();
      });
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
      this.screen.hidden = !this.place || this.textMode;
      this.textCanvas.hidden = !this.place || !this.textMode || this.narrow.matches;
      this.lines.hidden = !this.place || !this.textMode || !this.narrow.matches;
      if (!this.place) return;
      const dpr = window.devicePixelRatio || 1;
      const box = this.stage.getBoundingClientRect();
      const bw = Math.max(1, Math.floor(box.width * dpr)), bh = Math.max(1, Math.floor(box.height * dpr));
      const {w, h} = this.place(bw, bh);
      const whole = (sw, sh) => Math.max(1, Math.min(Math.floor(w / sw), Math.floor(h / sh)));
      for (const canvas of [this.screen, this.textCanvas]) {
        canvas.style.width = `${w / dpr}px`;
        canvas.style.height = `${h / dpr}px`;
      }
      const k = whole(W, H);
      const size = `${W * k}x${H * k}`;
      if (size !== this.screenSize && this.onSize) {
        this.screenSize = size;
        this.onSize(W * k, H * k);
      }
      const tk = whole(this.text.canvas.width, this.text.canvas.height);
      if (this.textCanvas.width !== this.text.canvas.width * tk || this.textCanvas.height !== this.text.canvas.height * tk) {
        // A canvas loses its picture when it is resized: the text goes back at once.
        this.textCanvas.width = this.text.canvas.width * tk;
        this.textCanvas.height = this.text.canvas.height * tk;
      }
      this.dirty = true;
      this.draw();
    }

    // The program's thread now draws the screen: it is told the screen's size.
    drawnBy(onSize) {
      this.onSize = onSize;
      this.screenSize = '';
      this.fit();
    }

    // Draws the text screen when it changed.
    draw() {
      if (!this.dirty || !this.textMode) return;
      this.dirty = false;
      if (this.narrow.matches) {
        this.lines.textContent = this.text.lines().join('\n').replace(/\s+$/, '');
        return;
      }
      this.textView.imageSmoothingEnabled = false;
      this.textView.drawImage(this.text.render(), 0, 0, this.textCanvas.width, this.textCanvas.height);
    }
  }

  return {Picture};
})();
