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
