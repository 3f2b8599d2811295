// The page in real time: the skip-word show plays to its end with its sound, paced by what the
// listener hears; and a browser without sound plays silently and says so.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {join} from 'node:path';
import {test} from 'node:test';
import {buildDir, sharedBrowser, launch, readPage, removeDir, runNative, serve, siteDir, tempDir, waitForState} from './harness.mjs';

const shared = sharedBrowser();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function openAndClick(query, prepare) {
  const page = await shared.browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(`${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.setViewport({width: 960, height: 760});
  await page.goto(shared.server.url + query);
  await waitForState(page, ['ready'], 30000);
  await page.click('#start');
  await waitForState(page, ['running'], 10000);
  return {page, problems};
}

// The sync events of the music from order 9 on, as the native renderer lists them: [time, value].
function fastlaneSyncs() {
  const dir = tempDir('syncs');
  try {
    const out = execFileSync(join(buildDir, 'xmrender'),
                             [join(buildDir, 'data', 'zemba.xm'), join(dir, 'out.wav'), '--syncs', '--start', '9'],
                             {encoding: 'utf8'});
    return out.split('\n').filter((l) => l.startsWith('sync ')).map((l) => l.split(' ').slice(1).map(Number));
  } finally {
    removeDir(dir);
  }
}

test('the skip-word show plays to its end in step with its sound', {timeout: 180000}, async (t) => {
  shared.server.served.bytes = 0;
  const {page, problems} = await openAndClick('?fastlane');
  const loaded = shared.server.served.bytes;

  // A stretch of plain playing: frames presented and the main thread's busy share.
  await sleep(4000);
  const m1 = await page.metrics();
  const p1 = await page.evaluate(() => demoPage.presented());
  await sleep(10000);
  const m2 = await page.metrics();
  const p2 = await page.evaluate(() => demoPage.presented());
  const wall = m2.Timestamp - m1.Timestamp;
  const fps = (p2 - p1) / wall;
  const busy = (m2.TaskDuration - m1.TaskDuration) / wall;

  // A hidden tab gets no animation frames; the sound must go on, and the show with it.
  const showTime = () => page.evaluate(() => demoPage.advances.at(-2));
  const beforeHidden = await showTime();
  const other = await shared.browser.newPage();
  await other.bringToFront();
  await sleep(3000);
  const hiddenEnd = await showTime();
  await page.bringToFront();
  await other.close();

  await waitForState(page, ['ended'], 120000);
  const seen = await readPage(page);
  const flat = await page.evaluate(() => demoPage.advances);
  const advances = [];
  for (let i = 0; i < flat.length; i += 2) advances.push([flat[i], flat[i + 1]]);
  const native = runNative(['--headless', 'fastlane']);

  assert.equal(seen.sound, 'webaudio');
  assert.equal(seen.status, 75);
  assert.equal(seen.out, native.out);
  assert.deepEqual(problems, []);
  assert.ok(fps >= 60, `${fps.toFixed(1)} frames a second`);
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
  t.diagnostic(`${fps.toFixed(1)} frames a second presented; main thread busy ${(busy * 100).toFixed(1)} % while playing`);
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
  assert.equal(full, 'stage');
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

// The sound queue on the audio thread holds more than a quarter of a second: a stall of the page
// that long is not heard. One far longer runs it dry: the heard time then waits at the end of
// what was played (never ahead of it, so no sync comes early) and goes on from there.
test('a 250 ms stall of the page is not heard; across a longer one the heard time waits for the sound', async () => {
  const {page, problems} = await openAndClick('?fastlane');
  await sleep(2000);
  const gaps0 = await page.evaluate(() => demoPage.gaps());
  for (let i = 0; i < 3; ++i) {
    await stall(page, 250);
    await sleep(700);
  }
  const gaps1 = await page.evaluate(() => demoPage.gaps());
  const rate = await page.evaluate(() => demoPage.audioContext().sampleRate);
  const before = await page.evaluate(() => ({frame: demoPage.heardFrame(), at: performance.now()}));
  await stall(page, 1500);
  const after = await page.evaluate(() => ({frame: demoPage.heardFrame(), at: performance.now()}));
  await sleep(1000);
  const later = await page.evaluate(() => ({frame: demoPage.heardFrame(), at: performance.now(), gaps: demoPage.gaps()}));
  const advances = await readAdvances(page);
  await page.keyboard.press('Escape');
  await waitForState(page, ['ended'], 20000);

  assert.equal(gaps1, gaps0, `${gaps1 - gaps0} render quanta without sound in three 250 ms stalls`);
  assert.ok(later.gaps > gaps1, 'a 1.5 s stall ran the queue dry');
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
test('plays in a row leave nothing behind in the heap', async (t) => {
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
