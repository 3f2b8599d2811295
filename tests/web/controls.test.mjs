// The player's controls in real time: seeks, stops and plays again at any speed end in a show
// that plays the moment picked last; the keyboard goes where the page's keyboard model says; the
// volume and mute reach the output, and after Stop the queue plays nothing more.
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {cpSync, readFileSync, writeFileSync} from 'node:fs';
import {networkInterfaces} from 'node:os';
import {join} from 'node:path';
import {test} from 'node:test';
import {isFirefox, openAndStart, pngRgb, removeDir, runNative, serve, sharedBrowser, siteDir, tempDir, waitForState} from './harness.mjs';

const shared = sharedBrowser();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page at `query`, its outline there, clicked to start.
const openPlaying = (query, prepare, url = shared.server.url) => openAndStart(shared.browser, url, query, {prepare, outline: true});

const trackBox = (page) => page.$eval('#track', (e) => { const b = e.getBoundingClientRect(); return {x: b.x, y: b.y, w: b.width, h: b.height}; });
const clickTrack = async (page, box, f) => page.mouse.click(box.x + box.w * f, box.y + box.h / 2);
// Stop (Esc: the Stop button shows only while a run plays), then the button that plays again
// (Play again, or the start button of a run that was still being made).
async function stopAndPlayAgain(page) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => ['ended', 'ready'].includes(demoPage.state), {timeout: 20000});
  const which = await page.evaluate(() => (demoPage.state === 'ended' ? '#again' : '#start'));
  await page.click(which);
}

test('seeks, stops and plays again at any speed end in the show playing the moment picked last', {timeout: 240000}, async () => {
  const snaps = tempDir('collide');
  try {
    const target = 25, snap = 25.5;
    const native = runNative(['--headless', '--snap', String(snap), '--snap-dir', snaps]);
    assert.equal(native.status, 75);
    const {page, problems} = await openPlaying(`?snap=${snap}`);
    const box = await trackBox(page);
    for (let i = 0; i < 10; ++i) {  // 10 clicks in 2 s
      await clickTrack(page, box, 0.2 + 0.06 * i);
      await sleep(200);
    }
    await page.focus('#track');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
    await stopAndPlayAgain(page);
    await clickTrack(page, box, 0.7);
    await clickTrack(page, box, 0.4);
    await page.keyboard.press('Escape');
    await sleep(100);
    await stopAndPlayAgain(page);
    await sleep(300);
    // The last moment picked: Home, then 5 s five times, each from the moment the one before picked.
    await page.focus('#track');
    await page.keyboard.press('Home');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
    const name = `snap-${snap.toFixed(3)}.png`;
    // Firefox runs the WebAssembly to the moment several times slower than chromium.
    await page.waitForFunction((n) => demoPage.state === 'running' && demoPage.pictures[n], {timeout: isFirefox ? 90000 : 30000}, name);
    const seen = await page.evaluate((n) => ({first: demoPage.advances[0], picture: demoPage.picture64(n), search: location.search,
                                              time: document.getElementById('time').textContent}), name);
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);

    assert.ok(seen.first >= target && seen.first < target + 0.1, `the last run started at ${seen.first}, not at ${target}`);
    assert.ok(Buffer.from(seen.picture, 'base64').equals(pngRgb(join(snaps, name))), `${name} differs from the native snapshot`);
    assert.match(seen.search, /seek=25\.0/);
    assert.match(seen.time, /^0:2[5-9]/);
    assert.equal(await page.evaluate(() => demoPage.status), 85);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    removeDir(snaps);
  }
});

// A key as the browser sends it from the keyboard, or (for the browser's own keys, which the
// browser would act on) an event dispatched at the focused element: was it left to the browser?
function syntheticKey(page, init) {
  return page.evaluate((i) => !document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {bubbles: true, cancelable: true, ...i})), init);
}

test('the keyboard: Tab moves the focus, a focused control takes its keys, the picture passes keys to the show, the browser keeps its own', {timeout: 120000}, async () => {
  const {page, problems} = await openPlaying('?fastlane');
  const length = await page.evaluate(() => demoPage.outline.length);
  const look = () => page.evaluate(() => ({focus: document.activeElement.id, paused: demoPage.paused, keys: demoPage.biosKeys.length,
                                           muted: demoPage.volume().muted, full: !!document.fullscreenElement,
                                           seek: new URL(location.href).searchParams.get('seek')}));
  // After the click the picture has the focus: keys go to the show.
  assert.equal((await look()).focus, 'stage');
  await page.waitForFunction(() => demoPage.presented() > 10, {timeout: 20000});
  for (const [key, focus, expect] of [
    ['KeyA', 'stage', (b, a) => a.keys > b.keys],
    ['Tab', 'stop', (b, a) => a.focus === 'mute' && a.keys === b.keys],
    ['Shift+Tab', 'mute', (b, a) => a.focus === 'stop'],
    ['Enter', 'pause', (b, a) => a.paused && a.keys === b.keys],
    ['Space', 'pause', (b, a) => !a.paused && a.keys === b.keys],
    ['KeyK', 'track', (b, a) => a.paused],
    ['Space', 'track', (b, a) => !a.paused],
    ['KeyA', 'pause', (b, a) => a.keys === b.keys && !a.paused],
    ['KeyM', 'track', (b, a) => a.muted],
    ['KeyM', 'full', (b, a) => !a.muted],
    ['KeyF', 'track', (b, a) => a.full],
    ['KeyF', 'track', (b, a) => !a.full],
    ['Digit5', 'track', (b, a) => Math.abs(Number(a.seek) - length / 2) < 0.1],
  ]) {
    await page.focus(`#${focus}`);
    const before = await look();
    const [mod, code] = key.includes('+') ? key.split('+') : [null, key];
    if (mod) await page.keyboard.down(mod);
    await page.keyboard.press(code === 'Space' ? ' ' : code);
    if (mod) await page.keyboard.up(mod);
    await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))).then(() => true));
    await sleep(150);
    const after = await look();
    assert.ok(expect(before, after), `${key} on #${focus}: ${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
  }
  // The seeks step from the moment picked, also while the show goes there.
  await page.focus('#track');
  for (const [key, at] of [['Home', 0], ['KeyL', 10], ['ArrowRight', 15], ['KeyJ', 5], ['ArrowLeft', 0], ['End', length - 0.5],
                           ['Home', 0]]) {
    await page.keyboard.press(key);
    assert.equal(Number((await look()).seek).toFixed(1), at.toFixed(1), key);
  }
  // The range to save: its ends at the moment picked (the keys I and O, or the buttons), cleared by
  // Delete or Clear range; Save video says it. (The moment picked stands while the seek restarts the
  // show, and moves on once it plays: the ends are held to half a second.)
  const clock = (t) => `${Math.floor(t / 60)}:${(t % 60).toFixed(1).padStart(4, '0')}`;
  for (const [act, range] of [['KeyL', null], ['#mark-in', [10, length]], ['KeyL', [10, length]], ['KeyO', [10, 20]],
                              ['KeyI', [20, length]], ['KeyO', [0, 20]], ['KeyL', [0, 20]], ['#mark-out', [0, 30]], ['#unmark', null],
                              ['KeyI', [30, length]], ['Delete', null]]) {
    if (act.startsWith('#')) await page.click(act);
    else await page.keyboard.press(act);
    const shown = await page.evaluate(() => [demoPage.range && [demoPage.range.from, demoPage.range.to],
                                             document.getElementById('save').textContent, document.getElementById('range').hidden,
                                             document.getElementById('unmark').hidden]);
    assert.ok(range ? shown[0] && shown[0].every((t, i) => Math.abs(t - range[i]) < 0.5) : shown[0] === null,
              `${act}: the range is ${JSON.stringify(shown[0])}, not ${JSON.stringify(range)}`);
    const label = range ? `Save ${clock(shown[0][0])}–${clock(shown[0][1])}` : 'Save video';
    assert.deepEqual(shown.slice(1), [label, !range, !range], act);
  }
  // The browser's own keys, on the picture and on a control: reload, find, zoom, history, the
  // function keys; the show's stop keys are taken.
  for (const focus of ['stage', 'track']) {
    await page.focus(`#${focus}`);
    for (const init of [{code: 'F5', key: 'F5'}, {code: 'KeyF', key: 'f', ctrlKey: true}, {code: 'Equal', key: '=', ctrlKey: true},
                        {code: 'Minus', key: '-', ctrlKey: true}, {code: 'ArrowLeft', key: 'ArrowLeft', altKey: true},
                        {code: 'KeyR', key: 'r', ctrlKey: true}, {code: 'Tab', key: 'Tab'}, {code: 'F12', key: 'F12'}])
      assert.equal(await syntheticKey(page, init), false, `${JSON.stringify(init)} on #${focus} taken from the browser`);
  }
  await waitForState(page, ['running'], 30000);
  await page.focus('#stage');
  assert.equal(await syntheticKey(page, {code: 'KeyQ', key: 'q', ctrlKey: true}), true, 'Ctrl+Q does not stop the show');
  await waitForState(page, ['ended'], 30000);
  // The timeline speaks to a screen reader: a slider with its time as text.
  const slider = await page.$eval('#track', (e) => [e.getAttribute('role'), e.getAttribute('aria-valuetext')]);
  assert.equal(slider[0], 'slider');
  assert.match(slider[1], /^\d+:\d\d\.\d of \d+:\d\d\.\d$/);
  // Play again hands the picture the focus, as the start button does.
  await page.click('#again');
  await waitForState(page, ['running'], 20000);
  assert.equal((await look()).focus, 'stage');
  await page.keyboard.press('Escape');
  await waitForState(page, ['ended'], 20000);
  assert.deepEqual(problems, []);
  await page.close();
});

// What reaches the output: every connection to the speakers goes through a meter of the test's own.
function tapOutput() {
  const connect = AudioNode.prototype.connect;
  window.outputMeters = [];
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const meter = new AnalyserNode(this.context, {fftSize: 2048});
      window.outputMeters.push(meter);
      connect.call(this, meter);
      connect.call(meter, target);
      return target;
    }
    return connect.call(this, target, ...rest);
  };
  // The loudest sample the output had over `ms`.
  window.outputPeak = async (ms) => {
    let peak = 0;
    const data = new Float32Array(2048);
    for (const end = performance.now() + ms; performance.now() < end; await new Promise((r) => setTimeout(r, 20))) {
      for (const meter of window.outputMeters) {
        meter.getFloatTimeDomainData(data);
        for (const v of data) peak = Math.max(peak, Math.abs(v));
      }
    }
    return peak;
  };
}

test('volume and mute reach the output and are kept for the next visit; after Stop the queue plays nothing more', {timeout: 120000}, async () => {
  const {page, problems} = await openPlaying('?fastlane', tapOutput);
  await sleep(1500);
  const loud = await page.evaluate(() => outputPeak(500));
  await page.focus('#track');
  await page.keyboard.press('m');
  await sleep(300);
  const muted = await page.evaluate(() => outputPeak(400));
  await page.click('#mute');
  await page.$eval('#volume', (v) => { v.value = '50'; v.dispatchEvent(new Event('input')); });
  await sleep(300);
  const half = await page.evaluate(() => outputPeak(500));
  await page.click('#stop');
  await sleep(150);  // what was already on its way to the speakers
  const stopped = await page.evaluate(() => outputPeak(600));
  await waitForState(page, ['ended'], 20000);
  await page.reload();
  await waitForState(page, ['ready'], 30000);
  const kept = await page.evaluate(() => [demoPage.volume(), document.getElementById('volume').value]);
  await page.evaluate(() => localStorage.clear());

  assert.ok(loud > 0.05, `the show's output peaked at ${loud}`);
  assert.equal(muted, 0, 'muted, the output still sounds');
  assert.ok(half > 0 && half < loud * 0.6, `at half volume the output peaked at ${half} (${loud} at full)`);
  assert.equal(stopped, 0, 'after Stop the queue still plays');
  assert.deepEqual(kept, [{level: 50, muted: false}, '50']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('installable, and once opened, Play again, a seek and a reload play with the server gone', {timeout: 120000}, async () => {
  const server = await serve(siteDir);
  let closed = false;
  try {
    const {page, problems} = await openPlaying('?fastlane', null, server.url);
    // The site is kept once the service worker is active.
    await page.evaluate(() => navigator.serviceWorker.ready);
    // Installable: chromium finds nothing missing (manifest, icons, the worker); Firefox has no such question.
    const installable = isFirefox ? [] : (await (await page.createCDPSession()).send('Page.getInstallabilityErrors')).installabilityErrors;
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);
    await server.close();
    closed = true;
    await page.click('#again');
    await waitForState(page, ['running'], 20000);
    await page.waitForFunction(() => demoPage.presented() > 10, {timeout: 20000});
    const box = await trackBox(page);
    await clickTrack(page, box, 0.5);
    const length = await page.evaluate(() => demoPage.outline.length);
    await page.waitForFunction((t) => demoPage.state === 'running' && demoPage.advances[0] >= t - 1, {timeout: 60000}, length / 2);
    const said = await page.$eval('#status', (e) => [e.textContent, e.className]);
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);
    await page.reload();
    await waitForState(page, ['ready'], 30000);
    await page.click('#start');
    await waitForState(page, ['running'], 20000);
    await page.waitForFunction(() => demoPage.presented() > 10, {timeout: 20000});
    const sound = await page.evaluate(() => demoPage.sound);
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);
    assert.notEqual(said[1], 'error', said[0]);
    assert.equal(sound, 'webaudio');
    assert.deepEqual(installable, []);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    if (!closed) await server.close();
  }
});

// Served to another machine over plain http the page is no secure context and has no AudioWorklet:
// the sound goes out through buffers scheduled on the context, still pacing the show. Served on an
// address of this machine that is not its loopback (where it has none, such a page is played by
// taking the AudioWorklet away).
const outside = Object.values(networkInterfaces()).flat().find((a) => !a.internal && a.family === 'IPv4')?.address;
test(`without an AudioWorklet (${outside ? `served on ${outside}` : 'taken away'}) the sound goes out through scheduled buffers`, {timeout: 120000}, async () => {
  const server = await serve(siteDir, outside || '127.0.0.1');
  try {
    const noWorklet = outside ? '' : "Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', {get: () => undefined});";
    const {page, problems} = await openPlaying('?fastlane', `(${tapOutput.toString()})(); ${noWorklet}`, server.url);
    await sleep(1500);
    const seen = await page.evaluate(async () => ({secure: isSecureContext, path: demoPage.soundPath, sound: demoPage.sound,
                                                   status: document.getElementById('status').textContent, peak: await outputPeak(800)}));
    const look = () => page.evaluate(() => ({frame: demoPage.heardFrame(), show: demoPage.advances.at(-2), gaps: demoPage.gaps()}));
    const a = await look();
    await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
    const b = await look();
    await page.keyboard.press('Pause');
    await sleep(100);  // a meter's window (43 ms) after the pause
    const pausedPeak = await page.evaluate(() => outputPeak(400));
    const p1 = await look();
    await sleep(500);
    const p2 = await look();
    await page.keyboard.press('Pause');
    await sleep(800);
    const c = await look();
    await page.click('#stop');
    await sleep(150);
    const stopped = await page.evaluate(() => outputPeak(500));
    await waitForState(page, ['ended'], 20000);
    const advances = await page.evaluate(() => demoPage.advances);

    if (outside) assert.equal(seen.secure, false);
    assert.equal(seen.path, 'buffers');
    assert.equal(seen.sound, 'webaudio');
    assert.doesNotMatch(seen.status, /AudioWorklet|silently/);
    assert.ok(seen.peak > 0.05, `the output peaked at ${seen.peak}`);
    const rate = await page.evaluate(() => demoPage.audioContext().sampleRate);
    const heard = (b.frame - a.frame) / rate;
    assert.ok(heard > 0.8 && heard < 1.3, `${heard.toFixed(3)} s heard in a second`);
    assert.equal(p2.frame, p1.frame, 'the sound went on while paused');
    assert.equal(pausedPeak, 0, 'the buffers still sound while paused');
    assert.ok(c.frame > p2.frame, 'the sound did not go on after the pause');
    assert.equal(c.gaps, a.gaps, 'the sound had gaps');
    assert.equal(stopped, 0, 'after Stop the buffers still play');
    const early = [];
    for (let i = 0; i < advances.length; i += 2) if (advances[i + 1] < advances[i]) early.push(advances[i]);
    assert.deepEqual(early, [], 'the show ran ahead of what was heard');
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await server.close();
  }
});

// A new deploy is kept whole: the page that comes anew has the files it names kept and the old
// ones dropped, so with the server gone the kept copy is the new deploy, never a mix.
test('a new deploy replaces the kept copy whole', {timeout: 120000}, async () => {
  const dir = tempDir('deploy');
  let server = null;
  try {
    cpSync(siteDir, dir, {recursive: true});
    server = await serve(dir);
    const page = await shared.browser.newPage();
    const keptFiles = () => page.evaluate(async () => (await (await caches.open('afterglow-site')).keys()).map((r) => new URL(r.url).pathname + new URL(r.url).search));
    await page.goto(`${server.url}?fastlane`);
    await waitForState(page, ['ready'], 30000);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(async () => (await (await caches.open('afterglow-site')).keys()).some((r) => r.url.includes('worklet.js')), {timeout: 20000, polling: 200});
    const first = await keptFiles();
    // The second deploy: a new page.css, named by its new hash.
    const css = `${readFileSync(join(dir, 'page.css'), 'utf8')}\n/* the second deploy */\n`;
    writeFileSync(join(dir, 'page.css'), css);
    const hash = createHash('sha256').update(css).digest('hex').slice(0, 16);
    const html = readFileSync(join(dir, 'index.html'), 'utf8').replace(/page\.css\?v=[0-9a-f]+/, `page.css?v=${hash}`);
    writeFileSync(join(dir, 'index.html'), html);
    await page.reload();
    await waitForState(page, ['ready'], 30000);
    await page.waitForFunction(async (h) => (await (await caches.open('afterglow-site')).keys()).some((r) => r.url.endsWith(`page.css?v=${h}`)), {timeout: 20000, polling: 200}, hash);
    const second = await keptFiles();
    await server.close();
    server = null;
    await page.reload();
    await waitForState(page, ['ready'], 30000);
    const offline = await page.evaluate(() => [...document.styleSheets].map((s) => s.href).join(' '));
    await page.close();

    const css1 = first.filter((f) => f.startsWith('/page.css'));
    assert.equal(css1.length, 1);
    assert.ok(!second.includes(css1[0]), 'the old deploy\'s page.css is still kept');
    assert.ok(second.includes(`/page.css?v=${hash}`));
    assert.deepEqual(second.filter((f) => !f.startsWith('/page.css')).sort(), first.filter((f) => !f.startsWith('/page.css')).sort());
    assert.match(offline, new RegExp(`page\\.css\\?v=${hash}`));
  } finally {
    await server?.close();
    removeDir(dir);
  }
});
