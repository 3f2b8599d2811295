'use strict';
// The page around the show. It loads the program into a thread of its own (program.js), which
// makes the data set in the program's memory (the same code as mkdata), waits for a click
// (browsers let sound start only after one), then has it run the program with the options its
// address names. That thread paces the show by what the listener hears and draws its pictures;
// this one answers the viewer: console, status, timeline, keys, sound output.
//
// Address: ?fastlane, ?seek=T (or ?t=90, 90s, 1m30s), and program options as ?name=value or ?name
// (--name), e.g. ?headless&snap=1.5,20 (virtual clock, snapshots) or ?sound=none; ?help lists them.
// For tests: missing=FILE and
// broken=FILE take a data file away or cut it in half; hold=SECONDS[,SECONDS...] stops a virtual
// run at each of those show times until demoPage.release() is called.
(() => {
  const params = new URLSearchParams(location.search);
  const kPageParams = new Set(['missing', 'broken', 'hold', 't', 'help']);
  const kShowWords = new Set(['fastlane']);
  const kYes = ['', '1', 'true', 'yes', 'on'], kNo = ['0', 'false', 'no', 'off'];
  const virtualMode = params.has('headless');
  const kStampEvery = 250;    // ms between two output timestamps handed to the program's thread
  // The build names each file with its content's hash.
  const kWasmUrl = document.body.dataset.wasm || 'afterglow.wasm';
  const kProgramUrl = document.body.dataset.program || 'program.js';
  const kMuxerUrl = document.body.dataset.muxer || 'webm-muxer.js';
  const scriptUrl = (name) => document.querySelector(`script[src^="${name}"]`)?.src || new URL(name, location.href).href;

  const el = (id) => document.getElementById(id);
  const stage = el('stage'), startButton = el('start'), consoleView = el('console');
  const statusView = el('status'), againButton = el('again'), fullButton = el('full');
  const pauseButton = el('pause'), stopButton = el('stop'), muteButton = el('mute'), volumeSlider = el('volume');
  const textScreen = new DemoText.TextScreen();
  const picture = new DemoPicture.Picture(stage, el('screen'), el('text'), textScreen);

  // What the page tells a reader (and the browser tests).
  const demoPage = window.demoPage = {
    state: 'loading',  // loading, ready, running, held, ended
    paused: false,     // the viewer paused the show (Pause key or button)
    biosKeys: [],      // [scan, character] of each key the show's keyboard buffer took
    status: null,      // the program's exit status
    args: null,        // the program's arguments in the latest run
    out: '',           // its standard output as the native program writes it (UTF-8, "\n\r")
    err: '',
    sound: '',         // 'webaudio' or why there is none
    soundPath: null,   // 'worklet' (the audio thread's queue) or 'buffers' (buffers scheduled from this thread)
    pictures: {},      // snapshot name -> 320x200 RGB as the page showed it
    phases: '',        // the phase log
    timings: {},       // ms: dataMade; firstText and firstPicture (the show's first frame) after the click
    advances: [],      // show time, heard time, ... of each advance of the clock in real time
    release: () => {
      if (demoPage.state !== 'held') return;
      demoPage.state = 'running';
      run.worker.postMessage({type: 'release'});
    },
    presented: () => (run ? run.presented : 0),
    textLines: () => (picture.textMode ? textScreen.lines() : null),  // the text screen when it shows
    missingGlyphs: () => textScreen.missingGlyphs(),
    // SHA-256 of each file of the data set the page made.
    dataDigests: () => ask('digests').then((m) => m.digests),
    // The latest picture the program handed over, 320x200 RGB in base64 (for tests).
    latestPicture: () => ask('picture').then((m) => m.rgb),
    // For tests: the program's thread is busy for `ms`, as a stall of the page's is.
    stallProgram: (ms) => ask('stall', {ms}),
    gaps: () => (run && run.sound ? run.sound.gaps : 0),
    heardFrame: () => (run && run.sound ? run.sound.heardFrame() : null),
    // The output latency the heard time reckons with (s), where the heard time is reckoned so.
    outputLatency: () => (run && run.sound ? run.sound.outputLatency : null),
    audioContext: () => audioContext,
    picture64: (name) => {
      const rgb = demoPage.pictures[name];
      if (!rgb) return null;
      let s = '';
      for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      return btoa(s);
    },
  };

  // A moment as the address gives it: seconds (90, 90.5), or 1m30s, 90s, 1h2m, or 1:30.
  function parseMoment(text) {
    let m = /^(\d+(?:\.\d+)?)s?$/.exec(text);
    if (m) return Number(m[1]);
    m = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+(?:\.\d+)?)s)?$/.exec(text);
    if (m && text) return 3600 * Number(m[1] || 0) + 60 * Number(m[2] || 0) + Number(m[3] || 0);
    m = /^(\d+):([0-5]?\d(?:\.\d+)?)$/.exec(text);
    if (m) return 60 * Number(m[1]) + Number(m[2]);
    return null;
  }

  // What the address asks for that the page reads itself, or why it cannot: {seek, fastlane, bad}.
  function readAddress() {
    const found = {seek: null, fastlane: false, bad: ''};
    const moment = params.has('seek') ? 'seek' : params.has('t') ? 't' : null;
    if (moment) {
      found.seek = parseMoment(params.get(moment).trim());
      if (found.seek === null)
        found.bad = `?${moment}=${params.get(moment)} is not a moment of the show: the page takes seconds from 0 on ` +
                    '(?t=90 or ?seek=90.5) or minutes and seconds (?t=1m30s, ?t=1:30).';
    }
    if (params.has('fastlane')) {
      const value = params.get('fastlane').toLowerCase();
      found.fastlane = kYes.includes(value);
      if (!found.fastlane && !kNo.includes(value))
        found.bad = `?fastlane=${params.get('fastlane')} is neither on nor off: the page takes ?fastlane (or ?fastlane=1) and ?fastlane=0.`;
    }
    return found;
  }
  const address = readAddress();

  // The seek time of the next run: the address's, or the moment the viewer picked on the timeline.
  let seekArg = address.seek === null ? null : String(address.seek);

  function programArguments() {
    const args = address.fastlane ? ['fastlane'] : [];
    if (seekArg !== null) args.push('--seek', seekArg);
    for (const [name, value] of params) {
      if (kPageParams.has(name) || kShowWords.has(name) || name === 'seek') continue;
      if (value === '') args.push(`--${name}`);
      else args.push(`--${name}`, value);
    }
    return args;
  }

  // The page's options, for ?help.
  const kHelp = [
    'The page takes these options in its address (after ?, joined by &):',
    '  seek=T, t=T     start at that moment: seconds (t=90) or minutes and seconds (t=1m30s, t=1:30)',
    '  fastlane        skip to the interlude',
    '  sound=none      play silently',
    '  fps=N           the emulated display\'s refresh rate, 17..1000 (default 70)',
    '  rate=HZ         the mixing rate (default: the sound output\'s)',
    '  headless        the virtual clock, unpaced and silent (with snap=S,S...: the pictures at those times)',
    '  help            this list',
    'Keys: on the picture they go to the show as on a PC (Esc stops it, Pause pauses it); on the controls',
    'and the timeline Space or K pauses, F is fullscreen, M mutes, Left/Right go 5 s, J/L 10 s,',
    'the digits to a tenth of the show each, Home/End to its start and end; I and O set the start and end of',
    'the range Save video saves (or Shift and drag on the timeline), Delete clears it. Tab moves between them.',
  ].join('\n');

  // kind: '' for how the show goes, 'note' for a limit the viewer should know, 'error' for a fault;
  // small: a detail in small print after it.
  function setStatus(text, kind = '', small = '') {
    statusView.textContent = text;
    statusView.className = kind;
    if (small) {
      const detail = document.createElement('small');
      detail.textContent = ` ${small}`;
      statusView.append(detail);
    }
  }

  // --- the program's thread --------------------------------------------------------------------
  let run = null;  // {worker, sound, presented, stamper, clicked, ...}
  let audioContext = null;

  // Asks the run's thread and waits for its answer, a message of the same type.
  function ask(type, fields = {}) {
    return new Promise((resolve) => {
      run.answers[type] = resolve;
      run.worker.postMessage({type, ...fields});
    });
  }

  // The standard output and error as the thread decoded them.
  function showText(stream, text) {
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
    if (demoPage.timings.firstText === undefined && run.clicked)
      demoPage.timings.firstText = performance.now() - run.clicked;
  }

  // What the run's thread tells the page.
  const fromProgram = {
    text: (m) => showText(m.stream, m.text),
    progress: (m) => {
      for (const v of m.advances) demoPage.advances.push(v);
      run.presented = m.presented;
      if (m.presented && demoPage.timings.firstPicture === undefined && run.clicked)
        demoPage.timings.firstPicture = performance.now() - run.clicked;
      if (!document.hidden) timeline.update(m.show);
    },
    mode: (m) => picture.setTextMode(m.text),
    title: (m) => { document.title = m.title; },
    snapshot: (m) => { demoPage.pictures[m.name] = m.rgb; },
    keyTaken: (m) => demoPage.biosKeys.push([m.scan, m.character]),
    held: () => { demoPage.state = 'held'; },
    arrived: () => {
      if (statusView.textContent.startsWith('Going to')) setStatus('');
      timeline.arrived();
    },
    exit: (m) => {
      demoPage.phases = m.phases;
      finish(m.status);
    },
    abort: (m) => fail(m.what),
    failed: (m) => run.failed(m.what),
  };

  // A tab out of view: the show goes on, its pictures are not drawn.
  document.addEventListener('visibilitychange', () => { if (run) run.worker.postMessage({type: 'visible', hidden: document.hidden}); });

  // The output's timing goes to the program's thread now and then; a sound that stopped for good
  // is said, and the show goes on silently.
  function stampSound() {
    const sound = run.sound;
    if (!sound) return;
    if (sound.stopped()) {
      clearInterval(run.stamper);
      run.sound = null;
      run.worker.postMessage({type: 'soundLost'});
      demoPage.sound = 'stopped';
      setStatus('The sound stopped: playing on silently.', 'note');
      return;
    }
    run.worker.postMessage({type: 'stamp', stamp: sound.outputStamp()});
  }

  // The program is compiled once; each run (play again) is a fresh instance of it.
  let compiled = null;
  // The files of the program's threads, loaded once and kept in the page (as blob: addresses), so
  // that Play again and seeks need nothing more from the server.
  let threadFiles = null;
  async function loadThreadFiles() {
    if (threadFiles) return;
    const keep = async (url, name) => {
      let response;
      try {
        response = await fetch(url);
      } catch (e) {
        throw new LoadError(`${name} could not be loaded (${e.message}): check the connection and try again.`);
      }
      if (!response.ok) throw new LoadError(`${name} could not be loaded: ${kCopyAgain}.`);
      return URL.createObjectURL(new Blob([await response.text()], {type: 'text/javascript'}));
    };
    const [program, afterglow, heard, save, muxer] = await Promise.all([keep(kProgramUrl, 'program.js'),
      keep(scriptUrl('afterglow.js'), 'afterglow.js'), keep(scriptUrl('heard.js'), 'heard.js'),
      keep(scriptUrl('save.js'), 'save.js'), keep(kMuxerUrl, 'webm-muxer.js')]);
    threadFiles = {program, scripts: [afterglow, heard], saveScripts: [afterglow, heard, save, muxer]};
  }
  // A fault of the site or of how it is opened, in the words the viewer needs.
  class LoadError extends Error {}
  const kCopyAgain = 'copy the whole site folder to the server again';

  // The body of a response, with the share of it loaded so far on the start button.
  async function readWithProgress(response) {
    const total = Number(response.headers.get('Content-Length')) || 0;
    if (!response.body || !total) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const chunks = [];
    let got = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      chunks.push(value);
      got += value.length;
      loadingSays(`loading… ${Math.min(99, Math.floor(100 * got / total))} %`);
    }
    const bytes = new Uint8Array(got);
    chunks.reduce((at, chunk) => (bytes.set(chunk, at), at + chunk.length), 0);
    return bytes;
  }
  function loadingSays(text) {
    if (startButton.classList.contains('loading')) startButton.textContent = text;
  }

  async function compileProgram() {
    if (location.protocol === 'file:')
      throw new LoadError('The page must be served over HTTP, not opened as a file: run ./play.sh --web ' +
                          '(or serve the site folder with any web server) and open the address it prints.');
    if (typeof createAfterglow !== 'function') throw new LoadError(`afterglow.js could not be loaded: ${kCopyAgain}.`);
    let response;
    try {
      response = await fetch(kWasmUrl);
    } catch (e) {
      throw new LoadError(`afterglow.wasm could not be loaded (${e.message}): check the connection and try again.`);
    }
    if (!response.ok) throw new LoadError(`afterglow.wasm could not be loaded (HTTP ${response.status}): ${kCopyAgain}.`);
    const bytes = await readWithProgress(response);
    if (!bytes.length) throw new LoadError(`afterglow.wasm is empty: ${kCopyAgain}.`);
    const magic = [0x00, 0x61, 0x73, 0x6D];
    if (bytes.length < 4 || magic.some((b, i) => bytes[i] !== b)) {
      const type = response.headers.get('Content-Type');
      throw new LoadError(`afterglow.wasm is not a WebAssembly file (the server sent ${type ? `“${type}”` : 'something else'}): ${kCopyAgain}.`);
    }
    try {
      return await WebAssembly.compile(bytes);
    } catch (e) {
      throw new LoadError(`afterglow.wasm is cut short or damaged (${bytes.length} bytes): ${kCopyAgain}.`);
    }
  }
  // An instance of the compiled program in this thread.
  function createInstance(options) {
    return new Promise((resolve, reject) => {
      createAfterglow({
        ...options,
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance), (e) => {
            reject(new LoadError(`afterglow.js and afterglow.wasm do not belong together (${e.message}): ${kCopyAgain}.`));
          });
          return {};
        },
      }).then(resolve, reject);
    });
  }

  // The page's own instance of the program, never run: it answers what is the same for every run
  // (the picture's place in a box, the PC key table) at once, without asking another thread.
  let pageProgram = null;
  async function loadPageProgram() {
    if (pageProgram) return;
    pageProgram = await createInstance({preRun: [(m) => m.FS.init(() => null, () => {}, () => {})]});
    DemoKeys.useTable(pageProgram.UTF8ToString(pageProgram._webPcKeys()));
    picture.useFit((w, h) => pageProgram._webPictureFit(w, h));
  }

  // A thread with an instance of the program: for a run (its data set made, the screen canvas
  // its own) or for the outline run. `init` is what it is started with (see program.js).
  function startThread(init, transfer, onMessage) {
    const worker = new Worker(threadFiles.program);
    worker.onmessage = (e) => onMessage(e.data);
    worker.postMessage({type: 'init', program: compiled, scripts: threadFiles.scripts,
                        virtual: virtualMode, fastlane: address.fastlane, missing: [], broken: [], holds: [],
                        canvas: null, outline: false, ...init}, transfer);
    return worker;
  }

  const fileList = (name) => (params.get(name) || '').split(',').filter((f) => f);

  // The next run, ready to start: the previous run's thread ends here.
  async function prepare() {
    await loadPageProgram();
    if (run) endThread(run);
    const canvas = picture.newScreen().transferControlToOffscreen();
    const next = {worker: null, sound: null, presented: 0, stamper: 0, clicked: 0, answers: {}, failed: null};
    await new Promise((resolve, reject) => {
      next.failed = (what) => reject(new Error(what));
      next.worker = startThread({canvas, missing: fileList('missing'), broken: fileList('broken'),
                                 holds: (params.get('hold') || '').split(',').filter((h) => h).map(Number).sort((a, b) => a - b)},
                                [canvas], (m) => {
        if (m.type === 'ready') {
          demoPage.timings.dataMade = m.dataMade;
          resolve();
        } else if (run === next) {
          // An answer to ask(), or news.
          const answer = next.answers[m.type];
          if (answer) {
            delete next.answers[m.type];
            answer(m);
          } else {
            fromProgram[m.type](m);
          }
        } else if (m.type === 'failed') {
          next.failed(m.what);
        }
      });
      next.worker.onerror = (e) => {
        e.preventDefault();
        reject(new LoadError(`program.js could not be loaded: ${kCopyAgain}.`));
      };
    });
    next.worker.onerror = (e) => {
      e.preventDefault();
      fail(`its thread failed (${e.message})`);
    };
    next.failed = (what) => fail(what);
    picture.drawnBy((w, h) => next.worker.postMessage({type: 'size', w, h}));
    return next;
  }

  function endThread(r) {
    clearInterval(r.stamper);
    r.worker.onmessage = r.worker.onerror = null;
    r.worker.terminate();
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

  // --- runs: start, stop, seek and play again ------------------------------------------------
  // The viewer's wishes (a seek, a stop, a play again) may come at any moment and at any speed;
  // each is kept as what the viewer wants next, and the run in hand is brought to it one step at
  // a time: a run that plays is asked to stop, a run that ended is followed by a fresh one
  // (load), a fresh one is started at the moment wanted last. So no run is ever started twice,
  // and the last wish is the one that holds.
  let startWanted = false;  // the next run is to start as soon as it is ready
  let seekWanted = false;   // the run in hand is to stop for one at seekArg
  let stopSent = false;     // the run in hand was asked to stop
  let stopAfterStart = false;  // the viewer stopped the run while it started

  async function start() {
    if (demoPage.state !== 'ready') return;
    demoPage.state = 'starting';
    startWanted = false;
    startButton.hidden = true;
    againButton.hidden = true;
    const refused = Object.keys(kRefused).find((name) => params.has(name));
    if (refused || address.bad) {
      demoPage.status = 'refused';
      demoPage.state = 'ended';
      setStatus(refused ? kRefused[refused] : address.bad, 'error');
      return;
    }
    consoleView.textContent = '';
    demoPage.out = demoPage.err = '';
    demoPage.advances = [];
    demoPage.biosKeys = [];
    demoPage.pictures = {};
    demoPage.status = null;
    stopSent = stopAfterStart = false;
    picture.setTextMode(true);
    if (document.activeElement === startButton || document.activeElement === againButton || !document.activeElement ||
        document.activeElement === document.body) stage.focus({preventScroll: true});
    run.clicked = performance.now();
    let sound = null, seekTo = 0;
    const opened = virtualMode ? null : await openSound();
    // The moment wanted last, also one picked while the sound opened.
    seekTo = virtualMode ? 0 : Number(seekArg) || 0;
    if (opened) {
      if (opened.queue) {
        run.sound = opened.queue;
        run.sound.setVolume(volume.gain());
        run.sound.skipTo(seekTo);
        const port = run.sound.feedPort();
        sound = {rate: run.sound.rate, port, stamp: run.sound.outputStamp()};
        run.stamper = setInterval(stampSound, kStampEvery);
      }
      demoPage.sound = opened.queue ? 'webaudio' : opened.reason;
      demoPage.soundPath = opened.path || null;
      setStatus(opened.queue ? '' : `No sound (${opened.reason}): playing silently.`, opened.queue ? '' : 'note');
    }
    if (seekTo > 0) setStatus(`Going to ${DemoTimeline.clock(seekTo)}…`);
    else timeline.arrived();
    demoPage.state = 'running';
    seekWanted = startWanted = false;
    showControls(!virtualMode);
    demoPage.args = programArguments();
    run.worker.postMessage({type: 'start', args: demoPage.args, seekTo, sound, hidden: document.hidden},
                           sound ? [sound.port] : []);
    if (stopAfterStart) sendStop();
  }

  const kNormalEnd = 75, kUserBreak = 85;

  // The program's first line on standard error: what a failing run has to say.
  function firstErrorLine() {
    const line = demoPage.err.split('\n').map((l) => l.replace(/\r/g, '').trim()).find((l) => l);
    return line ? line.replace(/^afterglow: /, '') : '';
  }

  // The run's sound ends with it: at the show's end what is queued plays out, else it stops.
  function endRun(drain) {
    if (run) {
      clearInterval(run.stamper);
      if (run.sound) run.sound.close(drain);
      run.sound = null;
    }
    demoPage.paused = false;
    showControls(false);
  }

  function finish(status) {
    endRun(status === kNormalEnd);
    if (seekWanted || startWanted) {
      // The viewer picked a moment on the timeline (or asked to play again): a fresh run goes there.
      seekWanted = false;
      startWanted = true;
      load();
      return;
    }
    timeline.arrived();
    // The lines the program printed last stay in view, also on a small screen.
    consoleView.scrollTop = consoleView.scrollHeight;
    demoPage.status = status;
    demoPage.state = 'ended';
    if (status === kNormalEnd) {
      setStatus('The end.', '', `(exit status ${status})`);
    } else if (status === kUserBreak) {
      setStatus('Stopped.', '', `(exit status ${status})`);
    } else if (status === 0) {
      setStatus('Done.', '', '(exit status 0)');
    } else {
      const line = firstErrorLine();
      setStatus(`${line ? `${line[0].toUpperCase()}${line.slice(1)} ` : 'The program failed '}(exit status ${status}).`, 'error');
      consoleView.scrollTop = 0;
    }
    offerAgain('Play again');
  }

  function fail(what) {
    endRun(false);
    startWanted = seekWanted = false;
    timeline.arrived();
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

  // Compiles the program (once) and makes a run of it; a click that came while loading starts it.
  // One load at a time: a wish that comes meanwhile is for the run it makes.
  let loading = null;
  function load() {
    if (!loading) loading = loadOnce().finally(() => { loading = null; });
    return loading;
  }
  async function loadOnce() {
    demoPage.state = 'loading';
    try {
      compiled = compiled || await compileProgram();
      await loadThreadFiles();
      run = await prepare();
    } catch (e) {
      compiled = threadFiles = null;
      startButton.hidden = true;
      fail(e instanceof LoadError ? e : new LoadError(`The page could not start the program (${e.message || e}): ${kCopyAgain}.`));
      return;
    }
    demoPage.state = 'ready';
    startButton.textContent = 'click to start';
    startButton.classList.remove('loading');
    if (virtualMode || startWanted) {
      start();
    } else {
      startButton.hidden = false;
      if (!document.activeElement || document.activeElement === document.body) startButton.focus({preventScroll: true});
    }
    outline();
    keepForOffline();
  }

  // Once the program has loaded, the site is kept in the browser (sw.js), so that the page also
  // opens and plays when the server cannot be reached. Only a secure context has service workers.
  function keepForOffline() {
    if (!navigator.serviceWorker || keepForOffline.asked) return;
    keepForOffline.asked = true;
    navigator.serviceWorker.register('sw.js').catch(() => {});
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

  // What the viewer wants now: the show playing (from seekArg).
  function wantPlay() {
    wakeSound();
    if (playing() || demoPage.state === 'held') {
      seekWanted = true;
      sendStop();
    } else if (demoPage.state === 'ready') {
      start();
    } else if (demoPage.state === 'ended') {
      againButton.hidden = true;
      setStatus('');
      startWanted = true;
      load();
    } else {
      // loading or starting: the run being made starts at the moment wanted last.
      startWanted = true;
      stopAfterStart = false;
    }
  }

  // What the viewer wants now: the show stopped.
  function wantStop() {
    startWanted = seekWanted = false;
    timeline.arrived();
    if (playing() || demoPage.state === 'held') sendStop();
    else if (demoPage.state === 'starting') stopAfterStart = true;
    else if (demoPage.state === 'loading') setStatus('');
  }

  // Asks the program to stop as the Esc key does (once a run: the program takes one).
  function sendStop() {
    if (stopSent) return;
    stopSent = true;
    if (demoPage.paused) setPaused(false);
    run.worker.postMessage({type: 'key', key: {code: -1, character: 0, modifiers: 0}});
  }

  startButton.disabled = false;
  startButton.addEventListener('click', () => {
    wakeSound();
    if (demoPage.state === 'ready') start();
    else startWanted = true;
  });
  againButton.addEventListener('click', () => wantPlay());

  // --- the timeline ----------------------------------------------------------------------------
  function seek(seconds) {
    seekArg = seconds.toFixed(3);
    const link = new URL(location.href);
    link.searchParams.delete('t');
    link.searchParams.set('seek', seconds.toFixed(1));
    history.replaceState(null, '', link);
    timeline.goingTo(seconds);
    wantPlay();
  }
  function copyLink(seconds) {
    const link = new URL(location.href);
    link.searchParams.delete('t');
    link.searchParams.set('seek', seconds.toFixed(1));
    demoPage.link = link.href;
    const say = (done) => setStatus(done ? `Link to ${DemoTimeline.clock(seconds)} copied.` : `Link to this moment: ${link.href}`);
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(link.href).then(() => say(true), () => say(false));
    else say(false);
  }
  // The range Save video saves, shown on its button.
  function rangeChanged(range) {
    demoPage.range = range;
    saveButton.textContent = range ? `Save ${DemoTimeline.clock(range.from)}–${DemoTimeline.clock(range.to)}` : 'Save video';
  }
  const timeline = new DemoTimeline.Timeline(el('player'), {onSeek: seek, onLink: copyLink, onRange: rangeChanged});

  // What the show is made of, from a run of its own: the program in the virtual mode, silent and
  // unseen, with its phase and sync logs, in a thread of its own. It runs once, while the page
  // waits for the viewer.
  function outlineShow() {
    return new Promise((resolve) => {
      const worker = startThread({outline: true}, [], (m) => {
        if (m.type !== 'outline') return;
        worker.terminate();
        resolve(m.outline);
      });
      worker.onerror = (e) => {
        e.preventDefault();
        worker.terminate();
        resolve(null);
      };
    });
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
    const codecs = await DemoSave.offered();
    demoPage.codecsOffered = codecs;
    demoPage.saveCodec = DemoSave.choose(codecs);
    saveButton.hidden = el('marks').hidden = !(found && demoPage.saveCodec);
  }

  // --- Save video ------------------------------------------------------------------------------
  // The timeline's range (the whole show when none is set) rendered in a thread of its own on the virtual clock,
  // faster than real time, through the browser's encoders into a WebM file that is downloaded
  // (see save.js). The show playing meanwhile goes on as it is.
  demoPage.range = null;
  const saveButton = el('save'), savingView = el('saving'), savedBar = el('saved');
  let saving = null;  // {worker, resolve}
  function saveVideo(from = 0, to = demoPage.outline ? demoPage.outline.length : 0) {
    if (saving || !threadFiles || !demoPage.saveCodec || !(to > from)) return Promise.resolve(null);
    saveButton.hidden = true;
    savingView.hidden = false;
    savedBar.value = 0;
    setStatus(`Saving ${DemoTimeline.clock(from)}–${DemoTimeline.clock(to)} as a video…`);
    const made = performance.now();
    return new Promise((resolve) => {
      const fps = Number(params.get('fps')) || 70;
      const done = (text, kind, file) => {
        saving.worker.terminate();
        saving = null;
        saveButton.hidden = false;
        savingView.hidden = true;
        setStatus(text, kind);
        resolve(file);
      };
      const worker = startThread({save: {from, to, fps, codec: demoPage.saveCodec, args: []}, scripts: threadFiles.saveScripts}, [], (m) => {
        if (m.type === 'saving') {
          savedBar.value = m.done;
        } else if (m.type === 'saved') {
          const blob = new Blob([m.file], {type: 'video/webm'});
          const seconds = (performance.now() - made) / 1000;
          demoPage.saved = {blob, seconds, speed: m.seconds / seconds, sound: m.sound, inHand: m.inHand};
          const a = document.createElement('a');
          a.href = URL.createObjectURL(blob);
          a.download = 'afterglow.webm';
          if (!params.has('nodownload')) a.click();
          setTimeout(() => URL.revokeObjectURL(a.href), 60000);
          done(`Saved ${DemoTimeline.clock(m.seconds)} of video (${(blob.size / 1e6).toFixed(1)} MB) in ${seconds.toFixed(1)} s.`, '', blob);
        } else if (m.type === 'saveFailed' || m.type === 'abort' || m.type === 'failed') {
          done(`The video could not be made: ${m.what}`, 'error', null);
        }
      });
      worker.onerror = (e) => {
        e.preventDefault();
        done(`The video could not be made: ${e.message}`, 'error', null);
      };
      saving = {worker, resolve, cancel: () => done('Saving the video was cancelled.', 'note', null)};
    });
  }
  saveButton.addEventListener('click', () => (demoPage.range ? saveVideo(demoPage.range.from, demoPage.range.to) : saveVideo()));
  el('cancel').addEventListener('click', () => saving && saving.cancel());
  demoPage.saveVideo = saveVideo;
  demoPage.cancelSave = () => saving && saving.cancel();
  demoPage.codecs = () => DemoSave.offered();

  // --- volume ----------------------------------------------------------------------------------
  // The volume and mute, kept for the next visit; the sound's level follows them at once.
  const volume = {
    level: Math.min(100, Math.max(0, Number(localStorage.getItem('afterglow.volume') ?? 100) || 0)),
    muted: localStorage.getItem('afterglow.muted') === '1',
    // The level as a gain: by its square, as the ear hears loudness; full volume is the stream as it is.
    gain: () => (volume.muted ? 0 : (volume.level / 100) ** 2),
    set(level, muted) {
      volume.level = level;
      volume.muted = muted;
      try {
        localStorage.setItem('afterglow.volume', String(level));
        localStorage.setItem('afterglow.muted', muted ? '1' : '0');
      } catch (e) {
        // a browser that keeps nothing: the volume holds for this visit
      }
      volume.show();
      if (run && run.sound) run.sound.setVolume(volume.gain());
    },
    show() {
      volumeSlider.value = String(volume.level);
      volumeSlider.setAttribute('aria-valuetext', `${volume.level} %${volume.muted ? ', muted' : ''}`);
      muteButton.textContent = volume.muted ? 'Unmute' : 'Mute';
      muteButton.setAttribute('aria-pressed', String(volume.muted));
    },
  };
  volume.show();
  volumeSlider.addEventListener('input', () => volume.set(Number(volumeSlider.value), false));
  const toggleMute = () => volume.set(volume.level, !volume.muted);
  muteButton.addEventListener('click', toggleMute);
  demoPage.volume = () => ({level: volume.level, muted: volume.muted});

  // --- fullscreen and keys -------------------------------------------------------------------
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else el('player').requestFullscreen().catch(() => {});
  }
  fullButton.addEventListener('click', toggleFullscreen);

  // Pause and stop for pointer and touch, as the Pause key and Esc do.
  const playing = () => run && demoPage.state === 'running';
  function setPaused(paused) {
    demoPage.paused = paused;
    if (run.sound) run.sound.setPaused(paused);
    run.worker.postMessage({type: 'pause', paused});
  }
  function togglePause() {
    if (!playing() || virtualMode || stopSent) return;
    setPaused(!demoPage.paused);
    pauseButton.textContent = demoPage.paused ? 'Go on' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(demoPage.paused));
  }
  function showControls(shown) {
    pauseButton.hidden = stopButton.hidden = !shown;
    pauseButton.textContent = 'Pause';
    pauseButton.setAttribute('aria-pressed', 'false');
  }
  pauseButton.addEventListener('click', togglePause);
  stopButton.addEventListener('click', wantStop);
  stage.addEventListener('dblclick', toggleFullscreen);

  // What a player key does (see shortcuts.js for which key goes where).
  const playerActions = {
    fullscreen: () => toggleFullscreen(),
    stop: () => wantStop(),
    pause: () => togglePause(),
    mute: () => toggleMute(),
    step: (key) => timeline.step(key.seconds),
    fraction: (key) => timeline.goToFraction(key.fraction),
    markStart: () => timeline.markStart(),
    markEnd: () => timeline.markEnd(),
    clearRange: () => timeline.setRange(null),
  };

  window.addEventListener('keydown', (event) => {
    const key = DemoShortcuts.route(event);
    if (key.to === 'browser') return;
    if (key.to === 'player') {
      event.preventDefault();
      if (!event.repeat || key.action === 'step') playerActions[key.action](key);
      return;
    }
    if (!run || (demoPage.state !== 'running' && demoPage.state !== 'held')) return;
    if (demoPage.paused) return;  // a paused show takes no keys
    const pcKey = DemoKeys.translate(event);
    if (!pcKey) return;
    event.preventDefault();
    run.worker.postMessage({type: 'key', key: pcKey});
  });

  if (params.has('help')) {
    demoPage.state = 'ended';
    demoPage.status = 'help';
    startButton.hidden = true;
    consoleView.textContent = kHelp;
    setStatus('The page\'s options, below.');
    return;
  }
  load();
})();
