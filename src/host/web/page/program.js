'use strict';
// The program's thread: a worker that runs one instance of the program (a run of the show, or
// the timeline's outline run) and paces it, so the page's own thread only answers the viewer.
// Every advance of the show's clock waits until the listener has heard that far (or, in the
// virtual mode, goes on at once). The picture goes straight into the screen canvas the page
// handed over; the sound straight to the queue on the audio thread; the page gets the console's
// text, the show's time and what its tests read, as messages (see page.js for the other side).
const kVirtualSlice = 12;   // ms of work between yields in the virtual mode
const kRealSlice = 30;      // ms a show catching up may run before the thread takes a turn
const kWallCatchUp = 0.25;  // s behind the wall clock after which a silent show stops chasing it
const kLongestSleep = 40;   // ms the thread sleeps at most while the show waits to be heard
const kReportEvery = 50;    // ms between two reports of the show's progress to the page
const kBlock = 4096;        // sound frames gathered before they go to the queue (about 85 ms)
const kDataDir = '/afterglow/data';  // where webMakeData puts the data set (main_web.cpp)
const W = 320, H = 200;

const post = (message, transfer) => self.postMessage(message, transfer || []);
const isExit = (e) => e && e.name === 'ExitStatus';
// The program's exit unwinds through the callbacks as an ExitStatus: no error of the thread.
self.addEventListener('unhandledrejection', (event) => { if (isExit(event.reason)) event.preventDefault(); });
self.addEventListener('error', (event) => { if (isExit(event.error)) event.preventDefault(); });

// --- the picture ---------------------------------------------------------------------------
// The 320x200 picture scaled up by the whole factor the page picked, with nearest neighbour, into
// the screen canvas; the browser's compositor takes it from there to the picture's place.
class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.view = canvas ? canvas.getContext('2d', {alpha: false}) : null;
    this.source = new OffscreenCanvas(W, H);
    this.sourceView = this.source.getContext('2d', {alpha: false, willReadFrequently: true});
    this.latest = null;   // a function giving the latest picture's RGBA bytes
    this.dirty = false;
    this.frame = 0;
    this.presented = 0;   // pictures drawn on the screen
  }

  take(picture) {
    this.latest = picture;
    this.dirty = true;
  }

  resize(w, h) {
    if (!this.canvas) return;
    this.canvas.width = w;
    this.canvas.height = h;
    // A canvas loses its picture when it is resized: the latest one goes back at once.
    if (this.latest) this.dirty = true;
    this.draw();
  }

  put(rgba) {
    this.sourceView.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, W * H * 4), W, H), 0, 0);
  }

  // Draws the latest picture now. Some browsers (Firefox) show what a worker drew only at one of
  // its animation frames, so one is always asked for while pictures come.
  show() {
    this.draw();
    if (this.frame) return;
    this.frame = self.requestAnimationFrame(() => { this.frame = 0; });
  }

  // Draws the latest picture when there is a new one.
  draw() {
    if (!this.dirty || !this.view) return;
    this.dirty = false;
    ++this.presented;
    this.put(this.latest());
    this.view.imageSmoothingEnabled = false;
    this.view.drawImage(this.source, 0, 0, this.canvas.width, this.canvas.height);
  }

  // The latest picture stays when the program ends: a copy of it outside the program's memory.
  keep() {
    if (!this.latest) return;
    const copy = Uint8ClampedArray.from(this.latest());
    this.latest = () => copy;
  }

  // A picture (320x200 RGB) as the screen shows it, read back through the source canvas.
  capture(rgb) {
    const rgba = new Uint8ClampedArray(W * H * 4);
    for (let i = 0, o = 0; i < W * H * 3; i += 3, o += 4) {
      rgba[o] = rgb[i];
      rgba[o + 1] = rgb[i + 1];
      rgba[o + 2] = rgb[i + 2];
      rgba[o + 3] = 255;
    }
    this.put(rgba);
    const shown = this.sourceView.getImageData(0, 0, W, H).data;
    const out = new Uint8Array(W * H * 3);
    for (let i = 0, o = 0; o < out.length; i += 4, o += 3) {
      out[o] = shown[i];
      out[o + 1] = shown[i + 1];
      out[o + 2] = shown[i + 2];
    }
    return out;
  }
}

// --- the sound -----------------------------------------------------------------------------
// The kit's pieces, gathered into blocks for the queue on the audio thread; the queue's reports
// and the page's output timestamps say what the listener hears.
class SoundFeed {
  constructor(rate, port, stamp) {
    this.rate = rate;
    this.port = port;
    this.heard = new DemoHeard.Reckoning(rate);
    this.stamp = stamp;    // {contextTime, at}: the context time heard at `at` (ms since the time origin)
    this.lost = false;     // the page found the sound stopped for good
    this.block = new Float32Array(2 * kBlock);
    this.blockFrames = 0;
    this.endFrame = 0;     // stream frames written so far
    port.onmessage = (e) => this.heard.take(e.data);
  }

  skipTo(seconds) { this.heard.skipFrames = Math.round(seconds * this.rate); }

  // Interleaved 16-bit stereo, after what was written before; what comes before a seek time is dropped.
  write(samples, frames) {
    const skipped = Math.min(frames, Math.max(0, this.heard.skipFrames - this.endFrame));
    for (let i = skipped; i < frames;) {
      const n = Math.min(frames - i, kBlock - this.blockFrames);
      const out = this.block, o = 2 * this.blockFrames;
      for (let s = 2 * i, e = 2 * (i + n), d = o; s < e; ++s, ++d) out[d] = samples[s] / 32768;
      this.blockFrames += n;
      i += n;
      if (this.blockFrames === kBlock) this.send();
    }
    this.endFrame += frames;
  }

  send() {
    if (!this.blockFrames) return;
    const samples = this.block.slice(0, 2 * this.blockFrames);
    this.port.postMessage({samples}, [samples.buffer]);
    this.blockFrames = 0;
  }

  heardSeconds() {
    const now = performance.timeOrigin + performance.now();
    return this.heard.frameAt(this.stamp.contextTime + Math.max(0, now - this.stamp.at) / 1000) / this.rate;
  }

  queuedSeconds() { return this.endFrame / this.rate; }

  // The end of the stream: what is queued plays out (drain) or stops at once.
  close(drain) {
    if (drain) this.send();
    this.port.postMessage({end: drain ? 'drain' : 'cut'});
    this.port.onmessage = null;
  }
}

// --- the show's clock ----------------------------------------------------------------------
let run = null;  // {module, screen, clock, console, keys, virtual, outline}

// The virtual mode's yields.
const yieldChannel = new MessageChannel();
yieldChannel.port1.onmessage = () => { if (run && run.clock) run.clock.tick(); };

class Clock {
  constructor(sound, seekTo, holds, virtual) {
    this.sound = sound;      // SoundFeed or null
    this.virtual = virtual;
    // A seek: up to `seekTo` the show runs as in the virtual mode, unseen and unheard (the sound
    // feed drops what the kit mixes before it), then picture and sound go on from there.
    this.seekTo = seekTo;
    this.seeking = seekTo > 0;
    this.origin = performance.now();
    this.sliceStart = performance.now();
    this.heardNow = -Infinity;  // the heard time found last in this turn of the thread
    this.waiter = null;
    this.holds = holds;
    this.holdAt = holds.length ? holds.shift() : Infinity;
    this.timer = 0;
    this.paused = false;
    this.pausedAt = null;    // wall-clock seconds at which a silent show was paused
    this.hidden = false;     // the page is not in view: no drawing
    this.advances = [];      // show time, heard time, ... not yet reported to the page
    this.shown = 0;          // the show time last reached
    this.reportedAt = 0;
    this.gate = null;        // while it returns true the show waits (Save video's encoders catch up)
  }

  wallSeconds() { return (performance.now() - this.origin) / 1000; }

  unpaced(t) {
    if (!this.seeking) return this.virtual;
    if (t < this.seekTo) return true;
    this.seeking = false;
    this.origin = performance.now() - this.seekTo * 1000;
    post({type: 'arrived'});
    return this.virtual;
  }

  // Picture and sound stop together: the show waits for a heard time that stands still (the
  // queue plays silence and keeps its place), and goes on from the same sample.
  setPaused(paused) {
    if (paused === this.paused) return;
    this.paused = paused;
    this.heardNow = -Infinity;
    if (paused) {
      this.pausedAt = this.wallSeconds();
    } else {
      this.origin = performance.now() - this.pausedAt * 1000;
      this.pausedAt = null;
      this.schedule();
    }
  }

  // Seconds the listener has heard: the sound's schedule while the kit feeds it up to `t`, else
  // the wall clock, which a show left behind does not chase.
  heard(t) {
    if (this.sound && this.sound.lost) this.loseSound(t);
    if (this.sound && this.sound.queuedSeconds() >= t) return this.sound.heardSeconds();
    if (this.pausedAt !== null) return this.pausedAt;
    let wall = this.wallSeconds();
    if (wall > t + kWallCatchUp) {
      this.origin = performance.now() - t * 1000;
      wall = t;
    }
    return wall;
  }

  // The sound stopped for good (device gone, context closed): the show goes on silently from
  // where it is, as the kit does when its device fails.
  loseSound(t) {
    this.sound = null;
    this.origin = performance.now() - t * 1000;
    if (this.pausedAt !== null) this.pausedAt = t;
  }

  // May the show move its clock to `t` without a turn of the thread? Within a turn the heard time
  // found last holds until the show passes it (the show asks at every millisecond it waits for).
  ready(t) {
    const slice = performance.now() - this.sliceStart;
    if (this.unpaced(t)) return t < this.holdAt && slice < kVirtualSlice && !this.gated();
    if (slice >= kRealSlice) return false;
    if (this.heardNow < t) this.heardNow = this.heard(t);
    const go = this.heardNow >= t;
    if (go) this.advance(t, this.heardNow);
    return go;
  }

  advance(t, heard) {
    this.advances.push(t, heard);
    this.shown = t;
  }

  // What the page shows and its tests read: at most every kReportEvery ms, and at once when asked.
  report(now = false) {
    if (run.outline) return;
    const at = performance.now();
    if (!now && at - this.reportedAt < kReportEvery) return;
    this.reportedAt = at;
    post({type: 'progress', show: this.shown, presented: run.screen.presented, advances: this.advances});
    this.advances = [];
  }

  wait(t) {
    if (!this.hidden && !this.seeking) run.screen.show();
    run.console.flush();
    this.report();
    return new Promise((resolve) => {
      this.waiter = {t, resolve};
      if (this.unpaced(t) && t >= this.holdAt) {
        this.report(true);
        post({type: 'held'});
        return;
      }
      this.schedule();
    });
  }

  release() {
    this.holdAt = this.holds.length ? this.holds.shift() : Infinity;
    this.schedule();
  }

  schedule() {
    if (this.waiter && this.unpaced(this.waiter.t)) {
      yieldChannel.port2.postMessage(0);
      return;
    }
    // The thread sleeps until the listener will have heard the time the show waits for.
    if (!this.timer && this.waiter) {
      const due = (this.waiter.t - this.heard(this.waiter.t)) * 1000;
      this.timer = setTimeout(() => {
        this.timer = 0;
        this.tick();
      }, Math.min(kLongestSleep, Math.max(1, due)));
    }
  }

  gated() { return this.gate !== null && this.gate(); }

  tick() {
    const waiter = this.waiter;
    if (!waiter) return;
    if (this.gated()) {
      if (!run.saver.done) setTimeout(() => this.tick(), 1);
      return;
    }
    this.sliceStart = performance.now();
    const unpaced = this.unpaced(waiter.t);
    const heard = this.heardNow = unpaced ? -Infinity : this.heard(waiter.t);
    const go = unpaced ? waiter.t < this.holdAt : heard >= waiter.t;
    if (go && !unpaced) this.advance(waiter.t, heard);
    if (!go) {
      if (!(unpaced && waiter.t >= this.holdAt)) this.schedule();
      return;
    }
    this.waiter = null;
    waiter.resolve();
  }
}

// --- the console ---------------------------------------------------------------------------
// Standard output and error byte by byte, unbuffered as the show wants its console; the page
// gets them as text at each wait.
class ConsoleText {
  constructor() {
    this.decoders = {out: new TextDecoder(), err: new TextDecoder()};
    this.bytes = {out: [], err: []};
  }
  put(stream, byte) { this.bytes[stream].push(byte); }
  flush() {
    for (const stream of ['out', 'err']) {
      const bytes = this.bytes[stream];
      if (!bytes.length) continue;
      const text = this.decoders[stream].decode(new Uint8Array(bytes), {stream: true});
      bytes.length = 0;
      post({type: 'text', stream, text});
    }
  }
}

// --- the program -----------------------------------------------------------------------------
// The program's side of the page (see page.cpp).
const hostSide = {
  showPicture: (rgba) => {
    if (run.clock.seeking) return;
    if (run.textMode) {
      run.textMode = false;
      post({type: 'mode', text: false});
    }
    run.screen.take(rgba);
  },
  keepPicture: (name, rgb) => {
    const shown = run.screen.capture(rgb);
    post({type: 'snapshot', name: name.replace(/^.*\//, ''), rgb: shown}, [shown.buffer]);
  },
  setTitle: (title) => post({type: 'title', title}),
  textMode: () => {
    run.textMode = true;
    post({type: 'mode', text: true});
  },
  ready: (t) => run.clock.ready(t),
  waitUntil: (t) => run.clock.wait(t),
  audioRate: () => (run.clock.sound ? run.clock.sound.rate : 0),
  audioWrite: (samples, frames) => { if (run.clock.sound) run.clock.sound.write(samples, frames); },
  nextKey: () => run.keys.shift() || null,
  thrown: (e) => { if (!isExit(e)) abort(e); },
  keyTaken: (scan, character) => post({type: 'keyTaken', scan, character}),
};


// The outline run's side: silent and unseen, as fast as it goes.
const outlineSide = {
  showPicture: () => {}, keepPicture: () => {}, setTitle: () => {}, textMode: () => {},
  ready: (t) => run.clock.ready(t),
  waitUntil: (t) => run.clock.wait(t),
  audioRate: () => 0, audioWrite: () => {}, nextKey: () => null, thrown: () => {}, keyTaken: () => {},
};

// Save video's side: every picture and sound after the range's start to the encoders (save.js).
const saveSide = {
  ...outlineSide,
  showPicture: (rgba) => { if (!run.clock.seeking) run.saver.picture(rgba); },
  audioRate: () => DemoSave.kRate,
  audioWrite: (samples, frames) => run.saver.sound(samples, frames),
  thrown: (e) => { if (!isExit(e)) run.saver.fail(e); },
};

function readFile(name) {
  try {
    return run.module.FS.readFile(name, {encoding: 'utf8'});
  } catch (e) {
    return '';
  }
}

function endRun(drain) {
  if (run.clock) {
    if (run.clock.sound) run.clock.sound.close(drain);
    run.clock.sound = null;
    run.clock.waiter = null;
    clearTimeout(run.clock.timer);
  }
  run.screen.keep();
}

function exited(status) {
  if (run.ended) return;
  run.ended = true;
  if (run.saver) {
    // The show ended before the range did: the file holds what it showed.
    if (!run.saver.done) run.saver.finish();
    return;
  }
  if (run.outline) {
    const lines = (name) => readFile(name).trim().split('\n').filter((l) => l).map((l) => l.split(' '));
    const phases = lines('/phases.log').map(([t, name]) => ({name, start: Number(t)}));
    const end = phases.find((p) => p.name === 'text-mode');
    const syncs = lines('/syncs.log').map(([t, v]) => [Number(t), Number(v)]);
    post({type: 'outline', outline: end ? {length: end.start, phases, syncs} : null});
    return;
  }
  endRun(status === 75);
  run.console.flush();
  run.screen.draw();
  run.clock.report(true);
  post({type: 'exit', status, phases: readFile('/phases.log')});
}

function abort(what) {
  if (run.ended) return;
  run.ended = true;
  if (run.saver) return run.saver.fail(what);
  if (run.outline) {
    post({type: 'outline', outline: null});
    return;
  }
  endRun(false);
  run.console.flush();
  run.clock?.report(true);
  post({type: 'abort', what: String(what && what.message ? what.message : what)});
}

function cutDataFiles(module, missing, broken) {
  for (const file of missing) module.FS.unlink(`${kDataDir}/${file}`);
  for (const file of broken) {
    const bytes = module.FS.readFile(`${kDataDir}/${file}`);
    module.FS.writeFile(`${kDataDir}/${file}`, bytes.subarray(0, bytes.length >> 1));
  }
}

// Makes the instance and its data set: {type: 'init', program (a compiled WebAssembly.Module),
// scripts (afterglow.js and heard.js, as the page names them), canvas, outline, virtual, fastlane,
// missing, broken, holds, save: {from, to, fps} for Save video}.
async function init(m) {
  importScripts(...m.scripts);
  const side = m.save ? saveSide : m.outline ? outlineSide : hostSide;
  const console = new ConsoleText();
  const made = performance.now();
  run = {module: null, screen: new Screen(m.canvas), clock: null, console, keys: [], textMode: true,
         outline: m.outline, virtual: m.virtual, holds: m.holds, ended: false, saver: null};
  const module = await createAfterglow({
    page: side,
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(m.program, imports).then((instance) => receive(instance), (e) => {
        if (m.outline) return abort(e);
        post({type: 'failed', what: `afterglow.js and afterglow.wasm do not belong together (${e.message})`});
      });
      return {};
    },
    preRun: [(mod) => {
      if (side !== hostSide) mod.FS.init(() => null, () => {}, () => {});
      else mod.FS.init(() => null, (b) => console.put('out', b), (b) => console.put('err', b));
      mod.ENV.DEMO_PHASE_LOG = '/phases.log';
      if (m.outline) mod.ENV.DEMO_SYNC_LOG = '/syncs.log';
    }],
    onExit: (status) => exited(status),
    onAbort: (what) => abort(what),
  });
  run.module = module;
  if (!module._webMakeData()) throw new Error('the data set could not be made');
  if (m.outline) {
    start({args: ['--headless', ...(m.fastlane ? ['fastlane'] : [])], seekTo: 0});
    return;
  }
  if (m.save) {
    run.saver = new DemoSave.Saver(m.save, post);
    start({args: [...(m.fastlane ? ['fastlane'] : []), ...(m.save.from > 0 ? ['--seek', String(m.save.from)] : []), ...m.save.args],
           seekTo: m.save.from});
    return;
  }
  cutDataFiles(module, m.missing, m.broken);
  post({type: 'ready', dataMade: performance.now() - made});
}

// Runs the program: {args, seekTo, sound: {rate, port, stamp} or null, hidden}.
function start(m) {
  const sound = m.sound ? new SoundFeed(m.sound.rate, m.sound.port, m.sound.stamp) : null;
  if (sound) sound.skipTo(m.seekTo);
  run.clock = new Clock(sound, m.seekTo, run.outline ? [] : [...run.holds], run.virtual || run.outline || !!run.saver);
  if (run.saver) run.clock.gate = () => run.saver.busy();
  run.clock.hidden = !!m.hidden;
  try {
    run.module.callMain(m.args);
  } catch (e) {
    if (!isExit(e)) abort(e);
  }
}

// The SHA-256 of each file of the data set.
async function digests() {
  const out = {};
  for (const name of run.module.FS.readdir(kDataDir)) {
    if (name.startsWith('.')) continue;
    const hash = await crypto.subtle.digest('SHA-256', run.module.FS.readFile(`${kDataDir}/${name}`));
    out[name] = Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
  }
  return out;
}

const handlers = {
  init: (m) => init(m).catch((e) => (run && (run.outline || run.saver) ? abort(e) : post({type: 'failed', what: String(e.message || e)}))),
  start,
  size: (m) => run.screen.resize(m.w, m.h),
  visible: (m) => { if (run.clock) run.clock.hidden = m.hidden; },
  key: (m) => run.keys.push(m.key),
  pause: (m) => run.clock && run.clock.setPaused(m.paused),
  stamp: (m) => { if (run.clock && run.clock.sound) run.clock.sound.stamp = m.stamp; },
  soundLost: () => { if (run.clock && run.clock.sound) run.clock.sound.lost = true; },
  release: () => run.clock && run.clock.release(),
  digests: async () => post({type: 'digests', digests: await digests()}),
  // For tests: the latest picture, 320x200 RGB in base64.
  picture: () => {
    const rgba = run.screen.latest ? run.screen.latest() : new Uint8Array(W * H * 4);
    let text = '';
    for (let i = 0; i < W * H * 4; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    post({type: 'picture', rgb: btoa(text)});
  },
  // For tests: the thread is busy for `ms` (a stall of the program, not of the page).
  stall: (m) => {
    const end = performance.now() + m.ms;
    while (performance.now() < end);
    post({type: 'stall'});
  },
};
self.onmessage = (e) => handlers[e.data.type](e.data);
