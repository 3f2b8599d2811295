'use strict';
// The page around the show. It loads the program into a thread of its own (program.js), which
// makes the data set in the program's memory (the same code as mkdata), waits for a click
// (browsers let sound start only after one), then has it run the program with the options its
// address names. That thread paces the show by what the listener hears and draws its pictures;
// this one answers the viewer: console, status, timeline, keys, sound output.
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
  const kStampEvery = 250;    // ms between two output timestamps handed to the program's thread
  // The build names each file with its content's hash.
  const kWasmUrl = document.body.dataset.wasm || 'afterglow.wasm';
  const kProgramUrl = document.body.dataset.program || 'program.js';
  const scriptUrl = (name) => document.querySelector(`script[src^="${name}"]`)?.src || new URL(name, location.href).href;

  const el = (id) => document.getElementById(id);
  const stage = el('stage'), startButton = el('start'), consoleView = el('console');
  const statusView = el('status'), againButton = el('again'), fullButton = el('full');
  const pauseButton = el('pause'), stopButton = el('stop');
  const textScreen = new DemoText.TextScreen();
  const picture = new DemoPicture.Picture(stage, el('screen'), el('text'), textScreen);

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
    arrived: () => { if (statusView.textContent.startsWith('Going to')) setStatus(''); },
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
  // A fault of the site or of how it is opened, in the words the viewer needs.
  class LoadError extends Error {}
  const kCopyAgain = 'copy the whole site folder to the server again';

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
    const bytes = new Uint8Array(await response.arrayBuffer());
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
    const worker = new Worker(kProgramUrl);
    worker.onmessage = (e) => onMessage(e.data);
    worker.postMessage({type: 'init', program: compiled, scripts: [scriptUrl('afterglow.js'), scriptUrl('heard.js')],
                        virtual: virtualMode, fastlane: params.has('fastlane'), missing: [], broken: [], holds: [],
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
    picture.setTextMode(true);
    run.clicked = performance.now();
    const seekTo = virtualMode ? 0 : Number(seekArg) || 0;
    let sound = null;
    if (!virtualMode) {
      const opened = await openSound();
      if (opened.queue) {
        run.sound = opened.queue;
        run.sound.skipTo(seekTo);
        const port = run.sound.feedPort();
        sound = {rate: run.sound.rate, port, stamp: run.sound.outputStamp()};
        run.stamper = setInterval(stampSound, kStampEvery);
      }
      demoPage.sound = opened.queue ? 'webaudio' : opened.reason;
      setStatus(opened.queue ? '' : `No sound (${opened.reason}): playing silently.`, opened.queue ? '' : 'note');
    }
    if (seekTo > 0) setStatus(`Going to ${DemoTimeline.clock(seekTo)}…`);
    demoPage.state = 'running';
    showControls(!virtualMode);
    run.worker.postMessage({type: 'start', args: programArguments(), seekTo, sound, hidden: document.hidden},
                           sound ? [sound.port] : []);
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
    if (seekWanted) {
      // The viewer picked a moment on the timeline: the next run starts there.
      seekWanted = false;
      startWanted = true;
      load();
      return;
    }
    // The lines the program printed last stay in view, also on a small screen.
    consoleView.scrollTop = consoleView.scrollHeight;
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
  }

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
    if (!playing() || virtualMode) return;
    setPaused(!demoPage.paused);
    pauseButton.textContent = demoPage.paused ? 'Go on' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(demoPage.paused));
  }
  function requestStop() {
    if (!playing() && demoPage.state !== 'held') return;
    if (demoPage.paused) setPaused(false);
    run.worker.postMessage({type: 'key', key: {code: -1, character: 0, modifiers: 0}});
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
    run.worker.postMessage({type: 'key', key});
  });

  load();
})();
