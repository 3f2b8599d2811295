'use strict';
// The page around the show. It makes the data set in the program's memory (the same code as
// mkdata), waits for a click (browsers let sound start only after one), then runs the program
// with the options its address names and paces it: every advance of the show's clock waits until
// the listener has heard that far (or, in the virtual mode, goes on at once).
//
// Address: ?fastlane, and program options as ?name=value or ?name (--name), e.g.
// ?headless&snap=1.5,20 (virtual clock, snapshots) or ?sound=none. For tests: missing=FILE and
// broken=FILE take a data file away or cut it in half; hold=SECONDS[,SECONDS...] stops a virtual
// run at each of those show times until demoPage.release() is called.
(() => {
  const params = new URLSearchParams(location.search);
  const kPageParams = new Set(['missing', 'broken', 'hold']);
  const kShowWords = new Set(['fastlane']);
  const virtualMode = params.has('headless');
  const kVirtualSlice = 12;   // ms of work between yields in the virtual mode
  const kRealSlice = 30;      // ms a show catching up may run before the page gets a turn
  const kWallCatchUp = 0.25;  // s behind the wall clock after which a silent show stops chasing it
  const kStandBy = 200;       // ms after which a show in view goes on without an animation frame
  const kDataDir = '/demo/data';  // where webMakeData puts the data set (main_web.cpp)
  const kWasmUrl = document.body.dataset.wasm || 'demo.wasm';  // the build names it with its content's hash

  const el = (id) => document.getElementById(id);
  const stage = el('stage'), startButton = el('start'), consoleView = el('console');
  const statusView = el('status'), againButton = el('again'), fullButton = el('full');
  const pauseButton = el('pause'), stopButton = el('stop');
  const textScreen = new DemoText.TextScreen();
  const picture = new DemoPicture.Picture(stage, el('screen'), textScreen);

  // What the page tells a reader (and the browser tests).
  const demoPage = window.demoPage = {
    state: 'loading',  // loading, ready, running, held, ended
    paused: false,     // the viewer paused the show (Pause key or button)
    biosKeys: [],      // [scan, character] of each key the show's keyboard buffer took
    status: null,      // the program's exit status
    out: '',           // its standard output as the native program writes it (UTF-8, "\n\r")
    err: '',
    sound: '',         // 'webaudio' or why there is none
    pictures: {},      // snapshot name -> 320x200 RGB as the page showed it
    phases: '',        // the phase log
    timings: {},       // ms: dataMade; firstText and firstPicture (the show's first frame) after the click
    advances: [],      // show time, heard time, ... of each advance of the clock in real time
    release: () => {},
    presented: () => picture.presented,
    textLines: () => (picture.textMode ? textScreen.lines() : null),  // the text screen when it shows
    missingGlyphs: () => textScreen.missingGlyphs(),
    // SHA-256 of each file of the data set the page made.
    dataDigests: async () => {
      const digests = {};
      for (const name of run.module.FS.readdir(kDataDir)) {
        if (name.startsWith('.')) continue;
        const hash = await crypto.subtle.digest('SHA-256', run.module.FS.readFile(`${kDataDir}/${name}`));
        digests[name] = Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
      }
      return digests;
    },
    gaps: () => (run && run.clock && run.clock.sound ? run.clock.sound.gaps : 0),
    heardFrame: () => (run && run.clock && run.clock.sound ? run.clock.sound.heardFrame() : null),
    audioContext: () => audioContext,
    picture64: (name) => {
      const rgb = demoPage.pictures[name];
      if (!rgb) return null;
      let s = '';
      for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      return btoa(s);
    },
  };

  // The seek time of the next run: the address's, or the moment the viewer picked on the timeline.
  let seekArg = params.get('seek');

  function programArguments() {
    const args = [];
    for (const [name, value] of params) {
      if (kPageParams.has(name)) continue;
      if (name === 'seek') {
        if (seekArg !== null) args.push('--seek', seekArg);
        continue;
      }
      if (kShowWords.has(name) && value === '') args.push(name);
      else if (value === '') args.push(`--${name}`);
      else args.push(`--${name}`, value);
    }
    return args;
  }

  // kind: '' for how the show goes, 'note' for a limit the viewer should know, 'error' for a fault.
  function setStatus(text, kind = '') {
    statusView.textContent = text;
    statusView.className = kind;
  }

  // --- console -------------------------------------------------------------------------------
  // Standard output and error byte by byte, unbuffered as the show wants its console.
  class ConsoleText {
    constructor() {
      this.decoders = {out: new TextDecoder(), err: new TextDecoder()};
      this.bytes = {out: [], err: []};
      this.started = 0;
    }
    put(stream, byte) { this.bytes[stream].push(byte); }
    flush() {
      for (const stream of ['out', 'err']) {
        const bytes = this.bytes[stream];
        if (!bytes.length) continue;
        const text = this.decoders[stream].decode(new Uint8Array(bytes), {stream: true});
        bytes.length = 0;
        demoPage[stream] += text;
        textScreen.put(text);
        picture.textChanged();
        const shown = text.replace(/\r/g, '');
        if (stream === 'err') {
          const span = document.createElement('span');
          span.className = 'err';
          span.textContent = shown;
          consoleView.append(span);
        } else {
          consoleView.append(shown);
        }
        consoleView.scrollTop = consoleView.scrollHeight;
        if (demoPage.timings.firstText === undefined && this.started)
          demoPage.timings.firstText = performance.now() - this.started;
      }
    }
  }

  // --- the show's clock ----------------------------------------------------------------------
  // The virtual mode's yields: one channel for the page, whichever run is going.
  const yieldChannel = new MessageChannel();
  yieldChannel.port1.onmessage = () => { if (run && run.clock) run.clock.tick(); };

  // A tab that hides gets no more animation frames: its show goes on by timers from then on.
  document.addEventListener('visibilitychange', () => { if (run && run.clock) run.clock.visibilityChanged(); });

  class PageClock {
    constructor(sound, seekTo) {
      this.sound = sound;      // SoundQueue or null
      // A seek: up to `seekTo` the show runs as in the virtual mode, unseen and unheard (the
      // sound queue drops what the kit mixes before it), then picture and sound go on from there.
      this.seekTo = seekTo;
      this.seeking = seekTo > 0;
      if (this.seeking) setStatus(`Going to ${DemoTimeline.clock(seekTo)}…`);
      this.origin = performance.now();
      this.sliceStart = performance.now();
      this.heardNow = -Infinity;  // the heard time found last in this turn of the page
      this.waiter = null;
      this.holds = (params.get('hold') || '').split(',').filter((h) => h).map(Number).sort((a, b) => a - b);
      this.holdAt = this.holds.length ? this.holds.shift() : Infinity;
      this.frameRequested = false;
      this.timer = 0;
      this.pausedAt = null;    // wall-clock seconds at which a silent show was paused
    }

    wallSeconds() { return (performance.now() - this.origin) / 1000; }

    // Does the show's clock move without waiting for the listener (virtual mode, or a seek on its way)?
    unpaced(t) {
      if (virtualMode) return true;
      if (!this.seeking) return false;
      if (t < this.seekTo) return true;
      this.seeking = false;
      this.origin = performance.now() - this.seekTo * 1000;
      if (statusView.textContent.startsWith('Going to')) setStatus('');
      return false;
    }

    // Picture and sound stop together: the show waits for a heard time that stands still (the
    // sound queue plays silence and keeps its place), and go on from the same sample.
    setPaused(paused) {
      if (paused === (demoPage.paused)) return;
      demoPage.paused = paused;
      this.heardNow = -Infinity;
      if (this.sound) this.sound.setPaused(paused);
      if (paused) {
        this.pausedAt = this.wallSeconds();
      } else {
        this.origin = performance.now() - this.pausedAt * 1000;
        this.pausedAt = null;
        this.schedule();
      }
    }

    // Seconds the listener has heard: the sound's schedule while the kit feeds it up to `t`,
    // else the wall clock, which a show left behind (a hidden tab) does not chase.
    heard(t) {
      if (this.sound && this.sound.stopped()) this.loseSound(t);
      if (this.sound && this.sound.queuedSeconds() >= t) return this.sound.heardSeconds();
      if (this.pausedAt !== null) return this.pausedAt;
      let wall = this.wallSeconds();
      if (wall > t + kWallCatchUp) {
        this.origin = performance.now() - t * 1000;
        wall = t;
      }
      return wall;
    }

    // The browser stopped the sound for good (device gone, context closed): the show goes on
    // silently from where it is, as the kit does when its device fails.
    loseSound(t) {
      this.sound = null;
      this.origin = performance.now() - t * 1000;
      if (this.pausedAt !== null) this.pausedAt = t;
      demoPage.sound = 'stopped';
      setStatus('The sound stopped: playing on silently.', 'note');
    }

    // May the show move its clock to `t` without a turn of the page? Within a turn the heard
    // time found last holds until the show passes it (the show asks at every millisecond it
    // waits for).
    ready(t) {
      const slice = performance.now() - this.sliceStart;
      if (this.unpaced(t)) return t < this.holdAt && slice < kVirtualSlice;
      if (slice >= kRealSlice) return false;
      if (this.heardNow < t) this.heardNow = this.heard(t);
      const go = this.heardNow >= t;
      if (go) demoPage.advances.push(t, this.heardNow);
      return go;
    }

    wait(t) {
      if (!document.hidden && !this.seeking) {
        picture.draw();
        timeline.update(t);
      }
      run.console.flush();
      return new Promise((resolve) => {
        this.waiter = {t, resolve};
        if (this.unpaced(t) && t >= this.holdAt) {
          demoPage.state = 'held';
          demoPage.release = () => {
            this.holdAt = this.holds.length ? this.holds.shift() : Infinity;
            demoPage.state = 'running';
            this.schedule();
          };
          return;
        }
        this.schedule();
      });
    }

    schedule() {
      if (this.waiter && this.unpaced(this.waiter.t)) {
        yieldChannel.port2.postMessage(0);
        return;
      }
      if (!this.frameRequested) {
        this.frameRequested = true;
        requestAnimationFrame(() => {
          this.frameRequested = false;
          this.tick();
        });
      }
      // Animation frames stop in a hidden tab; the sound must still be fed, so there a timer
      // wakes the show when the listener will have heard its time (the page is told when the tab
      // hides). In view, the timer only stands by for animation frames that do not come.
      if (!this.timer) {
        const due = this.waiter && document.hidden ? (this.waiter.t - this.heard(this.waiter.t)) * 1000 : 0;
        this.timer = setTimeout(() => {
          this.timer = 0;
          this.tick();
        }, document.hidden ? Math.min(40, Math.max(1, due)) : kStandBy);
      }
    }

    // The tab hid or came back: the timer's wait changes with it.
    visibilityChanged() {
      if (!this.timer || !this.waiter) return;
      clearTimeout(this.timer);
      this.timer = 0;
      this.schedule();
    }

    tick() {
      const waiter = this.waiter;
      if (!waiter) return;
      this.sliceStart = performance.now();
      const unpaced = this.unpaced(waiter.t);
      const heard = this.heardNow = unpaced ? -Infinity : this.heard(waiter.t);
      const go = unpaced ? waiter.t < this.holdAt : heard >= waiter.t;
      if (go && !unpaced) demoPage.advances.push(waiter.t, heard);
      if (!go) {
        if (demoPage.state !== 'held') this.schedule();
        return;
      }
      this.waiter = null;
      waiter.resolve();
    }
  }

  // --- one run of the program ----------------------------------------------------------------
  let run = null;
  let audioContext = null;

  // The program's side of the page (see page.cpp).
  const hostSide = {
    showPicture: (rgba) => { if (!run.clock.seeking) picture.take(rgba); },
    keepPicture: (name, rgb) => { demoPage.pictures[name.replace(/^.*\//, '')] = picture.capture(rgb); },
    setTitle: (title) => { document.title = title; },
    textMode: () => picture.showText(),
    ready: (t) => run.clock.ready(t),
    waitUntil: (t) => run.clock.wait(t),
    audioRate: () => (run.clock.sound ? run.clock.sound.rate : 0),
    audioWrite: (samples, frames) => { if (run.clock.sound) run.clock.sound.write(samples, frames); },
    nextKey: () => run.keys.shift() || null,
    thrown: (e) => { if (!isExit(e)) fail(e); },
    keyTaken: (scan, character) => demoPage.biosKeys.push([scan, character]),
  };

  function cutDataFiles(module) {
    const files = (name) => (params.get(name) || '').split(',').filter((f) => f);
    for (const file of files('missing')) module.FS.unlink(`${kDataDir}/${file}`);
    for (const file of files('broken')) {
      const bytes = module.FS.readFile(`${kDataDir}/${file}`);
      module.FS.writeFile(`${kDataDir}/${file}`, bytes.subarray(0, bytes.length >> 1));
    }
  }

  // The program is compiled once; each run (play again) is a fresh instance of it.
  let compiled = null;
  // A fault of the site or of how it is opened, in the words the viewer needs.
  class LoadError extends Error {}
  const kCopyAgain = 'copy the whole site folder to the server again';

  async function compileProgram() {
    if (location.protocol === 'file:')
      throw new LoadError('The page must be served over HTTP, not opened as a file: run ./play.sh --web ' +
                          '(or serve the site folder with any web server) and open the address it prints.');
    if (typeof createDemo !== 'function') throw new LoadError(`demo.js could not be loaded: ${kCopyAgain}.`);
    let response;
    try {
      response = await fetch(kWasmUrl);
    } catch (e) {
      throw new LoadError(`demo.wasm could not be loaded (${e.message}): check the connection and try again.`);
    }
    if (!response.ok) throw new LoadError(`demo.wasm could not be loaded (HTTP ${response.status}): ${kCopyAgain}.`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (!bytes.length) throw new LoadError(`demo.wasm is empty: ${kCopyAgain}.`);
    const magic = [0x00, 0x61, 0x73, 0x6D];
    if (bytes.length < 4 || magic.some((b, i) => bytes[i] !== b)) {
      const type = response.headers.get('Content-Type');
      throw new LoadError(`demo.wasm is not a WebAssembly file (the server sent ${type ? `“${type}”` : 'something else'}): ${kCopyAgain}.`);
    }
    try {
      return await WebAssembly.compile(bytes);
    } catch (e) {
      throw new LoadError(`demo.wasm is cut short or damaged (${bytes.length} bytes): ${kCopyAgain}.`);
    }
  }
  function instantiate(imports, receive) {
    WebAssembly.instantiate(compiled, imports)
        .then((instance) => receive(instance))
        .catch((e) => fail(`demo.js and demo.wasm do not belong together (${e.message}): ${kCopyAgain}.`));
    return {};
  }

  async function prepare() {
    const text = new ConsoleText();
    const made = performance.now();
    const module = await createDemo({
      page: hostSide,
      instantiateWasm: instantiate,
      preRun: [(m) => {
        m.FS.init(() => null, (b) => text.put('out', b), (b) => text.put('err', b));
        m.ENV.DEMO_PHASE_LOG = '/phases.log';
      }],
      onExit: (status) => finish(status),
      onAbort: (what) => fail(what),
    });
    if (!module._webMakeData()) throw new Error('the data set could not be made');
    DemoKeys.useTable(module.UTF8ToString(module._webPcKeys()));
    picture.useFit((w, h) => module._webPictureFit(w, h));
    cutDataFiles(module);
    demoPage.timings.dataMade = performance.now() - made;
    return {module, console: text, clock: null, sound: null, keys: []};
  }

  async function openSound() {
    if (params.get('sound') === 'none') return {queue: null, reason: 'sound switched off'};
    try {
      if (!audioContext || audioContext.state === 'closed') audioContext = new AudioContext({latencyHint: 'interactive'});
    } catch (e) {
      return {queue: null, reason: String(e)};
    }
    return DemoSound.open(audioContext);
  }

  // Options the page cannot carry out, with what to do instead.
  const kRefused = {
    record: 'Recording is not available in the page (the video would grow in the tab\'s memory where ' +
            'nothing can save it): record with the native program, ./play.sh --record show.mkv.',
  };

  async function start() {
    startWanted = false;
    startButton.hidden = true;
    againButton.hidden = true;
    const refused = Object.keys(kRefused).find((name) => params.has(name));
    if (refused) {
      demoPage.status = 'refused';
      demoPage.state = 'ended';
      setStatus(kRefused[refused], 'error');
      return;
    }
    consoleView.textContent = '';
    demoPage.out = demoPage.err = '';
    demoPage.advances = [];
    demoPage.biosKeys = [];
    demoPage.status = null;
    picture.clear();
    const clicked = performance.now();
    run.console.started = clicked;
    if (!virtualMode) {
      const sound = await openSound();
      run.sound = sound.queue;
      demoPage.sound = sound.queue ? 'webaudio' : sound.reason;
      setStatus(sound.queue ? '' : `No sound (${sound.reason}): playing silently.`, sound.queue ? '' : 'note');
    }
    const seekTo = virtualMode ? 0 : Number(seekArg) || 0;
    if (run.sound) run.sound.skipTo(seekTo);
    run.clock = new PageClock(run.sound, seekTo);
    demoPage.state = 'running';
    showControls(!virtualMode);
    watchFirstPicture(clicked);
    try {
      run.module.callMain(programArguments());
    } catch (e) {
      if (!isExit(e)) fail(e);
    }
  }

  function watchFirstPicture(clicked) {
    const before = picture.presented;
    const look = () => {
      if (picture.presented > before) demoPage.timings.firstPicture = performance.now() - clicked;
      else if (demoPage.state === 'running' || demoPage.state === 'held') requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }

  function readPhases() {
    try {
      demoPage.phases = run.module.FS.readFile('/phases.log', {encoding: 'utf8'});
    } catch (e) {
      demoPage.phases = '';
    }
  }

  const kNormalEnd = 75, kUserBreak = 85;

  // The program's first line on standard error: what a failing run has to say.
  function firstErrorLine() {
    const line = demoPage.err.split('\n').map((l) => l.replace(/\r/g, '').trim()).find((l) => l);
    return line ? line.replace(/^demo: /, '') : '';
  }

  // The run's sound ends with it: at the show's end what is queued plays out, else it stops.
  function endRun(drain) {
    if (run && run.clock) {
      if (run.clock.sound) run.clock.sound.close(drain);
      run.clock.sound = null;
      run.clock.waiter = null;
    }
    demoPage.paused = false;
    picture.keep();
    showControls(false);
  }

  function finish(status) {
    endRun(status === kNormalEnd);
    if (seekWanted) {
      // The viewer picked a moment on the timeline: the next run starts there.
      seekWanted = false;
      startWanted = true;
      load();
      return;
    }
    run.console.flush();
    picture.draw();
    // The lines the program printed last stay in view, also on a small screen.
    consoleView.scrollTop = consoleView.scrollHeight;
    readPhases();
    demoPage.status = status;
    demoPage.state = 'ended';
    if (status === kNormalEnd) {
      setStatus(`The show ended (exit status ${status}).`);
    } else if (status === kUserBreak) {
      setStatus(`Stopped (exit status ${status}).`);
    } else {
      const line = firstErrorLine();
      setStatus(`${line ? `${line[0].toUpperCase()}${line.slice(1)} ` : 'The program failed '}(exit status ${status}).`, 'error');
      consoleView.scrollTop = 0;
    }
    offerAgain('Play again');
  }

  function fail(what) {
    endRun(false);
    if (run) run.console.flush();
    demoPage.status = 'aborted';
    demoPage.state = 'ended';
    setStatus(what instanceof LoadError ? what.message : `The program stopped: ${what}`, 'error');
    offerAgain(what instanceof LoadError ? 'Try again' : 'Play again');
  }

  function offerAgain(label) {
    againButton.textContent = label;
    againButton.hidden = false;
    againButton.focus();
  }

  // The program's exit unwinds through the page's callbacks as an ExitStatus.
  const isExit = (e) => e && e.name === 'ExitStatus';
  window.addEventListener('unhandledrejection', (event) => { if (isExit(event.reason)) event.preventDefault(); });
  window.addEventListener('error', (event) => { if (isExit(event.error)) event.preventDefault(); });

  // Compiles the program (once) and makes a run of it; a click that came while loading starts it.
  let startWanted = false;
  async function load() {
    demoPage.state = 'loading';
    try {
      compiled = compiled || await compileProgram();
      run = await prepare();
    } catch (e) {
      compiled = null;
      startButton.hidden = true;
      fail(e instanceof LoadError ? e : new LoadError(`The page could not start the program (${e.message || e}): ${kCopyAgain}.`));
      return;
    }
    demoPage.state = 'ready';
    startButton.textContent = 'click to start';
    startButton.classList.remove('loading');
    if (virtualMode || startWanted) start();
    outline();
  }

  // Browsers let sound start only in answer to a click: the context is made (or woken) here,
  // also when the click comes while the page is still loading.
  function wakeSound() {
    if (virtualMode || params.get('sound') === 'none') return;
    try {
      if (!audioContext || audioContext.state === 'closed') audioContext = new AudioContext({latencyHint: 'interactive'});
      audioContext.resume().catch(() => {});
    } catch (e) {
      // openSound says why there is none
    }
  }

  startButton.addEventListener('click', () => {
    wakeSound();
    if (demoPage.state === 'ready') start();
    else startWanted = true;
  });
  againButton.addEventListener('click', async () => {
    againButton.hidden = true;
    wakeSound();
    setStatus('');
    startWanted = true;
    await load();
  });

  // --- the timeline ----------------------------------------------------------------------------
  let seekWanted = false;
  function seek(seconds) {
    seekArg = seconds.toFixed(3);
    const address = new URL(location.href);
    address.searchParams.set('seek', seconds.toFixed(1));
    history.replaceState(null, '', address);
    wakeSound();
    if (playing() || demoPage.state === 'held') {
      seekWanted = true;
      requestStop();
    } else if (demoPage.state === 'ready') {
      start();
    } else if (demoPage.state === 'ended') {
      againButton.hidden = true;
      startWanted = true;
      load();
    }
  }
  function copyLink(seconds) {
    const address = new URL(location.href);
    address.searchParams.set('seek', seconds.toFixed(1));
    const link = address.href;
    demoPage.link = link;
    const say = (done) => setStatus(done ? `Link to ${DemoTimeline.clock(seconds)} copied.` : `Link to this moment: ${link}`);
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(link).then(() => say(true), () => say(false));
    else say(false);
  }
  const timeline = new DemoTimeline.Timeline(el('player'), {onSeek: seek, onLink: copyLink});

  // What the show is made of, from a run of its own: the program in the virtual mode, silent and
  // unseen, with its phase and sync logs. It runs once, while the page waits for the viewer.
  async function outlineShow() {
    const channel = new MessageChannel();
    let waiter = null, sliceStart = performance.now(), module = null;
    channel.port1.onmessage = () => {
      sliceStart = performance.now();
      const w = waiter;
      waiter = null;
      if (w) w();
    };
    const side = {
      showPicture: () => {}, keepPicture: () => {}, setTitle: () => {}, textMode: () => {},
      ready: () => performance.now() - sliceStart < kVirtualSlice,
      waitUntil: () => new Promise((resolve) => {
        waiter = resolve;
        channel.port2.postMessage(0);
      }),
      audioRate: () => 0, audioWrite: () => {}, nextKey: () => null, thrown: () => {},
    };
    const read = (name) => {
      try {
        return module.FS.readFile(name, {encoding: 'utf8'}).trim().split('\n').map((l) => l.split(' '));
      } catch (e) {
        return [];
      }
    };
    const outline = await new Promise((resolve) => {
      createDemo({
        page: side,
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(compiled, imports).then(receive, () => resolve(null));
          return {};
        },
        preRun: [(m) => {
          m.FS.init(() => null, () => {}, () => {});
          m.ENV.DEMO_PHASE_LOG = '/phases.log';
          m.ENV.DEMO_SYNC_LOG = '/syncs.log';
        }],
        onExit: () => {
          const phases = read('/phases.log').map(([t, name]) => ({name, start: Number(t)}));
          const end = phases.find((p) => p.name === 'text-mode');
          const syncs = read('/syncs.log').map(([t, v]) => [Number(t), Number(v)]);
          resolve(end ? {length: end.start, phases, syncs} : null);
        },
        onAbort: () => resolve(null),
      }).then((m) => {
        module = m;
        if (!m._webMakeData()) return resolve(null);
        try {
          m.callMain(['--headless', ...(params.has('fastlane') ? ['fastlane'] : [])]);
        } catch (e) {
          if (!isExit(e)) resolve(null);
        }
      }, () => resolve(null));
    });
    channel.port1.close();
    return outline;
  }

  let outlined = false;
  async function outline() {
    if (outlined || virtualMode) return;
    outlined = true;
    const made = performance.now();
    const found = await outlineShow();
    demoPage.timings.outline = performance.now() - made;
    demoPage.outline = found;
    if (found) timeline.setOutline(found);
  }

  // --- fullscreen and keys -------------------------------------------------------------------
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else el('player').requestFullscreen().catch(() => {});
  }
  fullButton.addEventListener('click', toggleFullscreen);

  // Pause and stop for pointer and touch, as the Pause key and Esc do.
  const playing = () => run && run.clock && demoPage.state === 'running';
  function togglePause() {
    if (!playing() || virtualMode) return;
    run.clock.setPaused(!demoPage.paused);
    pauseButton.textContent = demoPage.paused ? 'Go on' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(demoPage.paused));
  }
  function requestStop() {
    if (!playing() && demoPage.state !== 'held') return;
    if (demoPage.paused) run.clock.setPaused(false);
    run.keys.push({code: -1, character: 0, modifiers: 0});
  }
  function showControls(shown) {
    pauseButton.hidden = stopButton.hidden = !shown;
    pauseButton.textContent = 'Pause';
    pauseButton.setAttribute('aria-pressed', 'false');
  }
  pauseButton.addEventListener('click', togglePause);
  stopButton.addEventListener('click', requestStop);
  stage.addEventListener('dblclick', toggleFullscreen);

  window.addEventListener('keydown', (event) => {
    if (event.code === 'F11') {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (!run || (demoPage.state !== 'running' && demoPage.state !== 'held')) return;
    // Pause froze a DOS program on the PC; here it pauses picture and sound together.
    if (event.code === 'Pause') {
      event.preventDefault();
      if (!event.repeat) togglePause();
      return;
    }
    // Esc and Ctrl+Q ask the show to stop, as in the native window (in fullscreen the browser
    // takes Esc to leave it).
    if ((event.ctrlKey && event.code === 'KeyQ') || (event.code === 'Escape' && !document.fullscreenElement)) {
      event.preventDefault();
      if (!event.repeat) requestStop();
      return;
    }
    if (demoPage.paused) return;  // a paused show takes no keys
    if (event.metaKey || (event.ctrlKey && !event.altKey && /^Key[RLTWN]$/.test(event.code))) return;
    const key = DemoKeys.translate(event);
    if (!key) return;
    event.preventDefault();
    run.keys.push(key);
  });

  load();
})();
