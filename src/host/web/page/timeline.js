'use strict';
// The timeline under the picture, as a video player has: the show's length, its phases as
// segments and the music's sync events as ticks (from a run of the show itself, see
// page.js's outline), the time now moving along it. A click or a drag asks for a seek, and so do
// the player's keys (page.js); while a seek restarts the show, the timeline stands at the moment
// picked, and the keys step from there. The pointer's moment shows above it; "Copy link" gives
// the address of this moment. In fullscreen it shows while the pointer moves.
// A range of it (what Save video saves; the whole show when there is none) is set with Shift and a
// drag, or at the time now by "Set start" and "Set end" (the keys I and O), and cleared by "Clear
// range" (Delete); it shows as a band on the track. Its ends are whole tenths of a second.
var DemoTimeline = (() => {
  const kShownPhases = {title: 'title', cloud: 'cloud', tunnel: 'tunnel', interlude: 'interlude',
                        greetings: 'greetings', 'end-picture': 'end'};
  const kHideAfter = 2500;  // ms without pointer motion before the fullscreen timeline hides

  const tenth = (s) => Math.round(10 * s) / 10;
  const clock = (s) => {
    const m = Math.floor(s / 60), rest = s - 60 * m;
    return `${m}:${rest.toFixed(1).padStart(4, '0')}`;
  };

  class Timeline {
    // onSeek(seconds) when the viewer picks a moment; onLink(seconds) for "Copy link".
    // onRange(range) when the range changes: {from, to} in seconds, or null for the whole show.
    constructor(player, {onSeek, onLink, onRange}) {
      this.player = player;
      this.root = document.getElementById('timeline');
      this.track = document.getElementById('track');
      this.played = document.getElementById('played');
      this.time = document.getElementById('time');
      this.hover = document.getElementById('hover');
      this.band = document.getElementById('range');
      this.range = null;     // {from, to}, or null: the whole show
      this.selecting = null; // the moment a Shift+drag started at
      this.onRange = onRange;
      this.outline = null;
      this.now = 0;
      this.target = null;    // the moment a seek goes to, until the show is there
      this.shownText = '';
      this.shownPixel = -1;
      this.trackPixels = 0;  // the track's width in pixels of the screen
      new ResizeObserver(([entry]) => {
        this.trackPixels = entry.contentRect.width * (window.devicePixelRatio || 1);
        this.shownPixel = -1;
        this.show(this.dragging === null ? this.now : this.dragging);
      }).observe(this.track);
      this.dragging = null;
      this.onSeek = onSeek;
      document.getElementById('link').addEventListener('click', () => onLink(this.now));
      this.track.addEventListener('pointerdown', (e) => this.press(e));
      this.track.addEventListener('pointermove', (e) => {
        if (this.dragging !== null || this.selecting !== null) this.drag(e);
        this.point(e);
      });
      this.track.addEventListener('pointerleave', () => { this.hover.hidden = true; });
      this.track.addEventListener('pointerup', (e) => this.release(e));
      this.track.addEventListener('pointercancel', () => {
        this.dragging = this.selecting = null;
        this.showRange(this.range);
        this.show(this.now);
      });
      document.getElementById('mark-in').addEventListener('click', () => this.markStart());
      document.getElementById('mark-out').addEventListener('click', () => this.markEnd());
      document.getElementById('unmark').addEventListener('click', () => this.setRange(null));
      let hide = 0;
      player.addEventListener('pointermove', () => {
        player.classList.add('pointer');
        clearTimeout(hide);
        hide = setTimeout(() => player.classList.remove('pointer'), kHideAfter);
      });
    }

    // {length, phases: [{name, start}], syncs: [[time, value]]}
    setOutline(outline) {
      this.outline = outline;
      for (const old of this.track.querySelectorAll('.phase, .sync')) old.remove();
      const at = (t) => `${(100 * t / outline.length).toFixed(3)}%`;
      const phases = outline.phases.filter((p) => p.name in kShownPhases);
      phases.forEach((p, i) => {
        const end = i + 1 < phases.length ? phases[i + 1].start : outline.length;
        const part = document.createElement('div');
        part.className = `phase ${kShownPhases[p.name]}`;
        part.style.left = at(p.start);
        part.style.width = at(end - p.start);
        part.title = `${kShownPhases[p.name]} ${clock(p.start)}`;
        this.track.append(part);
      });
      for (const [t, value] of outline.syncs) {
        const tick = document.createElement('div');
        tick.className = 'sync';
        tick.style.left = at(t);
        tick.title = `sync ${value} at ${clock(t)}`;
        this.track.append(tick);
      }
      this.root.hidden = false;
      this.track.setAttribute('aria-valuemax', outline.length.toFixed(1));
      this.show(this.now);
    }

    // The show time now (seconds).
    update(seconds) {
      if (this.target !== null) return;
      this.now = seconds;
      if (this.dragging === null) this.show(seconds);
    }

    // A seek to `seconds` is on its way; arrived() once the show is there (or will not go).
    goingTo(seconds) {
      this.target = seconds;
      this.now = seconds;
      this.show(seconds);
    }
    arrived() { this.target = null; }

    // The player's keys: a step from the time now (or the one a seek goes to), or a share of the show.
    step(seconds) {
      if (this.outline) this.onSeek(this.clamp(this.now + seconds));
    }
    goToFraction(f) {
      if (this.outline) this.onSeek(this.clamp(f * this.outline.length));
    }
    // The range: its start or end at the time now (or the moment a seek goes to).
    markStart() {
      if (!this.outline) return;
      const length = this.outline.length, from = Math.min(tenth(this.now), length);
      if (from < length) this.setRange({from, to: this.range && this.range.to > from ? this.range.to : length});
    }
    markEnd() {
      if (!this.outline) return;
      const to = Math.min(tenth(this.now), this.outline.length);
      if (to > 0) this.setRange({from: this.range && this.range.from < to ? this.range.from : 0, to});
    }
    // A range that is the whole show is none.
    setRange(range) {
      const whole = !range || !this.outline || (range.from <= 0 && range.to >= this.outline.length);
      this.range = whole ? null : range;
      this.showRange(this.range);
      this.onRange(this.range);
    }
    showRange(range) {
      if (!this.outline) return;
      const unmark = document.getElementById('unmark');
      // "Clear range" hides once used: the keyboard's focus goes on to the timeline, not out of the page.
      if (!this.range && document.activeElement === unmark) this.track.focus();
      unmark.hidden = !this.range;
      this.band.hidden = !range;
      if (!range) return;
      this.band.style.left = `${(100 * range.from / this.outline.length).toFixed(3)}%`;
      this.band.style.width = `${(100 * (range.to - range.from) / this.outline.length).toFixed(3)}%`;
    }

    // The show cannot start at its very end.
    clamp(t) { return Math.max(0, Math.min(t, this.outline.length - 0.5)); }

    // The moment under the pointer, above the track.
    point(e) {
      if (!this.outline) return;
      const t = this.timeAt(e);
      this.hover.textContent = clock(t);
      this.hover.hidden = false;
      const box = this.track.getBoundingClientRect(), root = this.root.getBoundingClientRect();
      this.hover.style.left = `${e.clientX - root.left}px`;
      this.hover.style.top = `${box.top - root.top}px`;
    }

    // Only what a viewer can see changes the page: the played part moves (by a transform, so
    // without layout) when it moves by a pixel of the screen, and the time and its value for a
    // screen reader when their tenths change.
    show(seconds) {
      if (!this.outline) return;
      const t = Math.max(0, Math.min(seconds, this.outline.length));
      const f = t / this.outline.length;
      const pixel = Math.round(f * this.trackPixels);
      if (pixel !== this.shownPixel) {
        this.shownPixel = pixel;
        this.played.style.transform = `translateX(${(100 * f - 100).toFixed(3)}%)`;
      }
      const text = `${clock(t)} / ${clock(this.outline.length)}`;
      if (text === this.shownText) return;
      this.shownText = text;
      this.time.textContent = text;
      this.track.setAttribute('aria-valuenow', t.toFixed(1));
      this.track.setAttribute('aria-valuetext', `${clock(t)} of ${clock(this.outline.length)}`);
    }

    // The moment under the pointer; a seek's is clamped, a range's end may be the show's end.
    timeAt(e, clamped = true) {
      const box = this.track.getBoundingClientRect();
      const t = Math.max(0, Math.min(1, (e.clientX - box.left) / box.width)) * this.outline.length;
      return clamped ? this.clamp(t) : t;
    }

    press(e) {
      if (!this.outline || e.button > 0) return;
      this.track.setPointerCapture(e.pointerId);
      if (e.shiftKey) this.selecting = tenth(this.timeAt(e, false));
      this.drag(e);
    }

    // The range being drawn, from where the Shift+drag started to the pointer.
    selection(e) {
      const t = Math.min(tenth(this.timeAt(e, false)), this.outline.length);
      return {from: Math.min(this.selecting, t), to: Math.max(this.selecting, t)};
    }

    drag(e) {
      if (this.selecting !== null) {
        this.showRange(this.selection(e));
        return;
      }
      this.dragging = this.timeAt(e);
      this.show(this.dragging);
    }

    release(e) {
      if (this.selecting !== null) {
        const range = this.selection(e);
        this.selecting = null;
        if (range.to > range.from) this.setRange(range);
        else this.showRange(this.range);
        return;
      }
      if (this.dragging === null) return;
      this.drag(e);
      const t = this.dragging;
      this.dragging = null;
      this.onSeek(t);
    }
  }

  return {Timeline, clock};
})();
