// The page in real time: the skip-word show plays to its end with its sound, paced by what the
// listener hears; and a browser without sound plays silently and says so.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {buildDir, isFirefox, openAndStart, openShow, pngRgb, screenRgb, sharedBrowser, readPage, removeDir, runNative, tempDir, waitForState} from './harness.mjs';

const shared = sharedBrowser();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const openAndClick = (query, prepare) => openAndStart(shared.browser, shared.server.url, query, {prepare});

// The sync events of the music from order 9 on, as the native renderer lists them: [time, value].
function fastlaneSyncs() {
  const dir = tempDir('syncs');
  try {
    // The sync lines come on standard error, as every line of xmrender's.
    const run = spawnSync(join(buildDir, 'xmrender'),
                          [join(buildDir, 'data', 'zemba.xm'), join(dir, 'out.wav'), '--syncs', '--start', '9'],
                          {encoding: 'utf8'});
    assert.equal(run.status, 0, run.stderr);
    const out = run.stderr;
    return out.split('\n').filter((l) => l.startsWith('sync ')).map((l) => l.split(' ').slice(1).map(Number));
  } finally {
    removeDir(dir);
  }
}

const toEnd = !isFirefox;
const kBusySeconds = 20;  // seconds of playing over which the page's share of its thread is taken
const kBusyShare = 0.10;  // the most of its thread the page may take in the median second
test(`the skip-word show plays ${toEnd ? 'to its end' : 'for a while'} in step with its sound`, {timeout: 180000}, async (t) => {
  shared.server.served.bytes = 0;
  const {page, problems} = await openAndClick('?fastlane');
  const loaded = shared.server.served.bytes;

  // A stretch of plain playing: frames presented and the main thread's busy share (chromium's
  // task time; Firefox has no such measure for its driver), second by second: the median second
  // is what the page takes, whatever the machine's other work did to a few of them.
  await sleep(4000);
  const sample = async () => ({...(await page.evaluate(() => ({presented: demoPage.presented(), at: performance.now()}))),
                               task: isFirefox ? null : (await page.metrics()).TaskDuration});
  const samples = [await sample()];
  for (let i = 0; i < kBusySeconds; ++i) {
    await sleep(1000);
    samples.push(await sample());
  }
  const [m1, m2] = [samples[0], samples.at(-1)];
  const wall = (m2.at - m1.at) / 1000;
  const fps = (m2.presented - m1.presented) / wall;
  const busy = isFirefox ? null : (m2.task - m1.task) / wall;
  const seconds = isFirefox ? [] : samples.slice(1).map((m, i) => (m.task - samples[i].task) / ((m.at - samples[i].at) / 1000));
  const busyMedian = isFirefox ? null : [...seconds].sort((a, b) => a - b)[seconds.length >> 1];
  // The screen shows the show while it plays (here the title's picture), not a black canvas.
  const lit = Buffer.from((await screenRgb(page)).rgb, 'base64').filter((v) => v > 0).length;

  // A hidden tab gets no animation frames; the sound must go on, and the show with it.
  const showTime = () => page.evaluate(() => demoPage.advances.at(-2));
  const beforeHidden = await showTime();
  const other = await shared.browser.newPage();
  await other.bringToFront();
  await sleep(3000);
  const hiddenEnd = await showTime();
  await page.bringToFront();
  await other.close();

  // The whole show once is enough: in the second browser the run stops after the hidden tab
  // (the syncs heard so far still count).
  if (!toEnd) await page.keyboard.press('Escape');
  await waitForState(page, ['ended'], 120000);
  const seen = await readPage(page);
  const flat = await page.evaluate(() => demoPage.advances);
  const advances = [];
  for (let i = 0; i < flat.length; i += 2) advances.push([flat[i], flat[i + 1]]);
  const native = runNative(['--headless', 'fastlane']);

  assert.equal(seen.sound, 'webaudio');
  if (toEnd) {
    assert.equal(seen.status, 75);
    assert.equal(seen.out, native.out);
  } else {
    assert.equal(seen.status, 85);
    assert.ok(native.out.startsWith(seen.out.slice(0, seen.out.indexOf('Deallocating'))), seen.out);
  }
  assert.deepEqual(problems, []);
  assert.ok(lit > 10000, `${lit} lit colour values on the screen while playing`);
  // Headless Firefox draws its frames at a less steady pace than chromium on a busy machine.
  assert.ok(fps >= (isFirefox ? 45 : 60), `${fps.toFixed(1)} frames a second`);
  // The page's own share of its thread while playing: the show runs and draws in a thread of its
  // own, so this one only answers the viewer (a few hundredths here; task time counts the waits
  // for a processor too).
  if (!isFirefox) assert.ok(busyMedian <= kBusyShare, `main thread busy ${(busyMedian * 100).toFixed(1)} % in the median second`);
  assert.ok(loaded <= 1024 * 1024, `the page loaded ${loaded} bytes`);
  assert.ok(hiddenEnd - beforeHidden > 2.5, `hidden for 3 s, the show moved ${hiddenEnd - beforeHidden} s`);
  // The clock never runs ahead of what has been heard, so no sync reaches the show early.
  const early = advances.filter(([time, heard]) => heard < time);
  assert.deepEqual(early, []);

  // How late each sync reached the show after its row was heard: the first advance at or after
  // the row's time delivers it; the heard time then, less the row's time.
  const lateness = [];
  for (const [time] of fastlaneSyncs()) {
    const at = advances.find(([show]) => show >= time);
    if (at) lateness.push(at[1] - time);
  }
  lateness.sort((a, b) => a - b);
  const ms = (s) => (s * 1000).toFixed(1);
  t.diagnostic(`loaded ${loaded} bytes; start-up text ${seen.timings.firstText?.toFixed(0)} ms and first picture ` +
               `${seen.timings.firstPicture?.toFixed(0)} ms after the click (data set made in ${seen.timings.dataMade?.toFixed(0)} ms)`);
  t.diagnostic(`${fps.toFixed(1)} frames a second presented` +
               (busy === null ? '' : `; main thread busy ${(busy * 100).toFixed(1)} % while playing ` +
                `(median second ${(busyMedian * 100).toFixed(1)} %, from ${(Math.min(...seconds) * 100).toFixed(1)} to ` +
                `${(Math.max(...seconds) * 100).toFixed(1)} %)`));
  t.diagnostic(`syncs after their row was heard: median ${ms(lateness[lateness.length >> 1])} ms, ` +
               `max ${ms(lateness.at(-1))} ms over ${lateness.length}`);
  await page.close();
});

test('without sound in the browser the show plays silently and says so; Ctrl+Q and Esc stop it; it plays again', async () => {
  const {page, problems} = await openAndClick('', () => { delete window.AudioContext; delete window.webkitAudioContext; });
  await page.waitForFunction(() => demoPage.presented() > 30, {timeout: 20000});
  const said = await page.$eval('#status', (e) => e.textContent);
  const stop = async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyQ');
    await page.keyboard.up('Control');
    await waitForState(page, ['ended'], 20000);
  };
  await page.keyboard.press('F11');
  const full = await page.waitForFunction(() => document.fullscreenElement?.id, {timeout: 5000}).then((h) => h.jsonValue());
  await page.keyboard.press('F11');
  await page.waitForFunction(() => !document.fullscreenElement, {timeout: 5000});
  await stop();
  const seen = await readPage(page);
  assert.notEqual(seen.sound, 'webaudio');
  assert.match(said, /playing silently/);
  assert.equal(full, 'player');
  assert.equal(seen.status, 85);
  assert.ok(seen.out.endsWith('\n\n\rProcess killed #115 [User break]\n\r'), seen.out);
  assert.match(await page.$eval('#status', (e) => e.textContent), /exit status 85/);

  await page.click('#again');
  await page.waitForFunction(() => demoPage.state === 'running' && demoPage.presented() > 10, {timeout: 20000});
  await page.keyboard.press('Escape');
  await waitForState(page, ['ended'], 20000);
  assert.equal((await readPage(page)).status, 85);
  assert.deepEqual(problems, []);
  await page.close();
});

test('sound that stops for good in the middle: the show goes on silently and says so', async () => {
  const {page, problems} = await openAndClick('?fastlane');
  await sleep(1500);
  await page.evaluate(() => demoPage.audioContext().close());
  await page.waitForFunction(() => demoPage.sound === 'stopped', {timeout: 5000});
  const showTime = () => page.evaluate(() => demoPage.advances.at(-2));
  const before = await showTime();
  await sleep(1500);
  const moved = (await showTime()) - before;
  const said = await page.$eval('#status', (e) => e.textContent);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyQ');
  await page.keyboard.up('Control');
  await waitForState(page, ['ended'], 20000);
  assert.ok(moved > 1, `the show moved ${moved} s in 1.5 s without its sound`);
  assert.match(said, /playing on silently/);
  assert.equal((await readPage(page)).status, 85);
  assert.deepEqual(problems, []);
  await page.close();
});

const stall = (page, ms) => page.evaluate((t) => { const end = performance.now() + t; while (performance.now() < end); }, ms);
const readAdvances = async (page) => {
  const flat = await page.evaluate(() => demoPage.advances);
  const pairs = [];
  for (let i = 0; i < flat.length; i += 2) pairs.push([flat[i], flat[i + 1]]);
  return pairs;
};

// The show runs in a thread of its own and feeds the sound queue on the audio thread directly: a
// stall of the page is not heard, nor one of the program's thread shorter than what the queue
// holds (more than a quarter of a second). One far longer runs it dry: the heard time then waits
// at the end of what was played (never ahead of it, so no sync comes early) and goes on from there.
test('250 ms stalls of the page or of the program are not heard; across a longer one the heard time waits for the sound', async () => {
  const {page, problems} = await openAndClick('?fastlane');
  await sleep(2000);
  const gaps0 = await page.evaluate(() => demoPage.gaps());
  for (let i = 0; i < 3; ++i) {
    await stall(page, 250);
    await sleep(700);
    await page.evaluate(() => demoPage.stallProgram(250));
    await sleep(700);
  }
  const gaps1 = await page.evaluate(() => demoPage.gaps());
  const rate = await page.evaluate(() => demoPage.audioContext().sampleRate);
  const before = await page.evaluate(() => ({frame: demoPage.heardFrame(), at: performance.now()}));
  await page.evaluate(() => demoPage.stallProgram(1500));
  const after = await page.evaluate(() => ({frame: demoPage.heardFrame(), at: performance.now()}));
  await sleep(1000);
  const later = await page.evaluate(() => ({frame: demoPage.heardFrame(), at: performance.now(), gaps: demoPage.gaps()}));
  const advances = await readAdvances(page);
  await page.keyboard.press('Escape');
  await waitForState(page, ['ended'], 20000);

  assert.equal(gaps1, gaps0, `${gaps1 - gaps0} render quanta without sound in six 250 ms stalls`);
  assert.ok(later.gaps > gaps1, 'a 1.5 s stall of the program ran the queue dry');
  // Across the gap the heard time moved only by what the queue held (under a second), not by
  // the 1.5 s of the stall.
  const moved = (after.frame - before.frame) / rate;
  assert.ok(moved > 0.25 && moved < 1.0, `heard ${moved.toFixed(3)} s across a 1.5 s stall`);
  const onward = (later.frame - after.frame) / rate;
  assert.ok(onward > 0.5 && onward <= (later.at - after.at) / 1000 + 0.05, `then ${onward.toFixed(3)} s in ${later.at - after.at} ms`);
  assert.deepEqual(advances.filter(([time, heard]) => heard < time), []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('pause stops picture and sound together and goes on from the same sample', async () => {
  const {page, problems} = await openAndClick('?fastlane');
  await sleep(1500);
  const look = () => page.evaluate(() => ({frame: demoPage.heardFrame(), presented: demoPage.presented(),
                                           show: demoPage.advances.at(-2), paused: demoPage.paused, gaps: demoPage.gaps()}));
  await page.keyboard.press('Pause');
  await sleep(400);  // what was already on its way to the speakers
  const p1 = await look();
  await sleep(1000);
  const p2 = await look();
  // What the viewer sees while paused: the picture the show stands at.
  const seenPaused = await screenRgb(page);
  const latest = await page.evaluate(() => demoPage.latestPicture());
  await page.click('#pause');  // the button goes on, as the key does
  await sleep(1000);
  const p3 = await look();
  await page.click('#pause');
  const button = await page.$eval('#pause', (b) => [b.textContent, b.getAttribute('aria-pressed')]);
  await page.click('#pause');
  await page.click('#stop');
  await waitForState(page, ['ended'], 20000);

  assert.ok(p1.paused && p2.paused && !p3.paused);
  assert.deepEqual(button, ['Go on', 'true']);
  assert.equal(p2.frame, p1.frame, 'the sound went on while paused');
  assert.equal(p2.presented, p1.presented, 'the picture went on while paused');
  assert.equal(p2.show, p1.show, 'the show clock went on while paused');
  assert.ok(Buffer.from(seenPaused.rgb, 'base64').equals(Buffer.from(latest, 'base64')), 'the screen does not show the show\'s picture');
  const rate = await page.evaluate(() => demoPage.audioContext().sampleRate);
  const onward = (p3.frame - p2.frame) / rate;
  assert.ok(onward > 0.7 && onward < 1.1, `${onward.toFixed(3)} s heard in the second after going on`);
  assert.ok(p3.show - p2.show > 0.7, `the show moved ${p3.show - p2.show} s after going on`);
  assert.equal(p3.gaps, p1.gaps, 'going on left a gap in the sound');
  assert.equal((await readPage(page)).status, 85);
  assert.deepEqual(problems, []);
  await page.close();
});

// Each play is a fresh instance of the program with its own clock and sound queue: once it has
// ended, nothing of it stays reachable.
test('plays in a row leave nothing behind in the heap', {skip: isFirefox && 'the heap is measured through chromium\'s DevTools'}, async (t) => {
  const {page, problems} = await openAndClick('?fastlane');
  const cdp = await page.createCDPSession();
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await page.metrics()).JSHeapUsedSize;
  };
  const playOnce = async () => {
    await page.waitForFunction(() => demoPage.state === 'running' && demoPage.presented() > 20, {timeout: 20000});
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);
  };
  const kPlays = 6;
  let first = 0;
  for (let i = 0; i < kPlays; ++i) {
    if (i) await page.click('#again');
    await playOnce();
    if (i === 1) first = await heap();
  }
  const perPlay = ((await heap()) - first) / (kPlays - 2);
  t.diagnostic(`heap per play ${(perPlay / 1024).toFixed(1)} KB`);
  assert.ok(perPlay < 40 * 1024, `${(perPlay / 1024).toFixed(1)} KB of heap kept per play`);
  assert.deepEqual(problems, []);
  await page.close();
});

// Pictures and sound in step in Firefox: its heard time reckons with the output latency Firefox
// gives, which is what its sound server holds of the stream (the sink input's buffer and the
// sink's own latency, as pactl reports them), within a frame of the show.
test('in Firefox the heard time reckons with the latency the sound server reports', {skip: !isFirefox && 'chromium gives output timestamps'}, async (t) => {
  const {page, problems} = await openAndClick('?fastlane');
  await sleep(3000);
  const server = [];
  for (let i = 0; i < 24; ++i) {
    const out = execFileSync('pactl', ['list', 'sink-inputs'], {env: {...process.env, ...shared.browser.soundServer}, timeout: 10000});
    const usec = (name) => Number(new RegExp(`${name} Latency: (\\d+) usec`).exec(out)[1]);
    server.push((usec('Buffer') + usec('Sink')) / 1e6);
    await sleep(125);
  }
  const [reckoned, firefox] = await page.evaluate(() => [demoPage.outputLatency(), demoPage.audioContext().outputLatency]);
  await page.keyboard.press('Escape');
  await waitForState(page, ['ended'], 20000);
  const held = server.reduce((a, b) => a + b) / server.length;
  t.diagnostic(`output latency: the page reckons with ${(reckoned * 1000).toFixed(1)} ms, the sound server holds ` +
               `${(held * 1000).toFixed(1)} ms on average (${(Math.min(...server) * 1000).toFixed(1)}-${(Math.max(...server) * 1000).toFixed(1)})`);
  assert.equal(reckoned, firefox);
  assert.ok(Math.abs(reckoned - held) < 1 / 70, `the page reckons with ${reckoned * 1000} ms, the sound server holds ${held * 1000} ms`);
  assert.deepEqual(problems, []);
  await page.close();
});

// Whatever the browser gives as its output latency, the heard time stays a number and moves on:
// no reading is waited for, and one that is no number, negative or beyond half a second is not believed.
test('the output latency is read once a second at most and only believed where it is plausible', async () => {
  const {page} = await openShow(shared.browser, shared.server.url, '?help', {until: ['ended']});
  const taken = await page.evaluate(() => {
    const output = Object.create(DemoSound.SoundOutput.prototype);
    Object.assign(output, {context: {baseLatency: 0.005, outputLatency: 0}, outputLatency: null, latencyReadAt: -Infinity});
    return [[0, 0], [500, 0.03], [1000, NaN], [2000, 0.03], [2500, 0.06], [3000, -1], [4000, 7], [5000, undefined], [6000, Infinity],
            [7000, 0.045]].map(([at, reading]) => {
      output.context.outputLatency = reading;
      return output.latency(at);
    });
  });
  assert.deepEqual(taken, [0.005, 0.005, 0.005, 0.03, 0.03, 0.03, 0.03, 0.03, 0.03, 0.045]);
  await page.close();
});

// A link to a moment: the show gets to T unseen and unheard, then picture and sound go on
// together from T, the picture at T+0.5 the native one and the first advance heard at T.
test('?seek=T in real time starts at T with the picture and the sound of T', async () => {
  const snaps = tempDir('seek');
  try {
    const seek = 30, snap = 30.5;
    const native = runNative(['--headless', 'fastlane', '--snap', String(snap), '--snap-dir', snaps]);
    assert.equal(native.status, 75);
    const {page, problems} = await openAndClick(`?fastlane&seek=${seek}&snap=${snap}`);
    const name = `snap-${snap.toFixed(3)}.png`;
    // Firefox runs the WebAssembly to T several times slower than chromium.
    await page.waitForFunction((n) => demoPage.pictures[n], {timeout: isFirefox ? 60000 : 20000}, name);
    const firstPicture = await page.evaluate(() => demoPage.timings.firstPicture);
    const advances = await readAdvances(page);
    const b64 = await page.evaluate((n) => demoPage.picture64(n), name);
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);

    assert.ok(Buffer.from(b64, 'base64').equals(pngRgb(join(snaps, name))), `${name} differs from the native snapshot`);
    assert.ok(advances.length > 0);
    const [firstShow, firstHeard] = advances[0];
    assert.ok(firstShow >= seek && firstShow < seek + 0.1, `first paced advance at show time ${firstShow}`);
    assert.ok(firstHeard >= seek && firstHeard < seek + 0.1, `first heard time ${firstHeard}`);
    assert.ok(firstPicture < 5000, `the first picture came ${firstPicture} ms after the click`);
    assert.deepEqual(advances.filter(([time, heard]) => heard < time), []);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    removeDir(snaps);
  }
});

// The timeline: phases and syncs from the show's own run (the native logs of the same run), a
// click on it goes to that moment, and the link names it.
test('the timeline shows the show as its run logs it, and a click there seeks', async () => {
  const logs = tempDir('outline');
  try {
    const r = spawnSync(join(buildDir, 'afterglow'), ['--headless'], {
      env: {...process.env, DEMO_PHASE_LOG: join(logs, 'phases'), DEMO_SYNC_LOG: join(logs, 'syncs')}, timeout: 60000});
    assert.equal(r.status, 75);
    const lines = (f) => readFileSync(join(logs, f), 'utf8').trim().split('\n').map((l) => l.split(' '));
    const {page, problems} = await openAndClick('');
    await page.waitForFunction(() => demoPage.outline, {timeout: 30000});
    const outline = await page.evaluate(() => demoPage.outline);
    assert.deepEqual(outline.phases.map((p) => [p.start, p.name]), lines('phases').map(([t, n]) => [Number(t), n]));
    assert.deepEqual(outline.syncs, lines('syncs').map(([t, v]) => [Number(t), Number(v)]));
    assert.equal(outline.length, outline.phases.at(-1).start);
    assert.equal(await page.$$eval('#track .sync', (ticks) => ticks.length), outline.syncs.length);

    const box = await page.$eval('#track', (e) => { const b = e.getBoundingClientRect(); return {x: b.x, y: b.y, w: b.width, h: b.height}; });
    await page.mouse.click(box.x + box.w * 0.6, box.y + box.h / 2);
    const target = 0.6 * outline.length;
    await page.waitForFunction((t) => demoPage.state === 'running' && demoPage.advances.at(-2) >= t - 1, {timeout: 20000}, target);
    const first = await page.evaluate(() => demoPage.advances[0]);
    assert.ok(Math.abs(first - target) < 1, `the run after the click started at ${first}, not near ${target}`);
    assert.match(await page.evaluate(() => location.search), /seek=\d+\.\d/);
    await page.click('#link');
    await page.waitForFunction(() => demoPage.link, {timeout: 5000});
    const link = new URL(await page.evaluate(() => demoPage.link));
    assert.ok(Math.abs(Number(link.searchParams.get('seek')) - target) < 3, link.href);
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    removeDir(logs);
  }
});
