// The page's virtual mode against the native program: the same pictures at the same show times,
// the same console, the same exit status; and the cases where the data or the viewer interferes.
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {readFileSync, readdirSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {buildDir, here, isFirefox, screenRgb, sharedBrowser, cutDataCopy, launch, openShow, phaseTimes, pngRgb, readPage, removeDir, runNative, serve,
        siteDir, tempDir, waitForState} from './harness.mjs';

const shared = sharedBrowser();

// Show times in every phase: title, its fade, the cloud's beats and morphs, the tunnel with its
// credits, the interlude, the greetings, the end picture.
const kTimes = [1.0, 5.2, 10.0, 16.5, 24.0, 33.3, 44.4, 50.5, 52.0, 58.7, 66.6, 79.9, 86.0, 98.0, 101.1,
                115.5, 133.3, 150.0, 160.0, 163.0, 170.0, 175.5];

async function pagePicture(page, name) {
  const b64 = await page.evaluate((n) => demoPage.picture64(n), name);
  return b64 === null ? null : Buffer.from(b64, 'base64');
}

// Native snapshots and the page's, name by name.
async function assertSamePictures(page, nativeDir, names) {
  assert.ok(names.length > 0, 'no snapshots to compare');
  for (const name of names) {
    const mine = await pagePicture(page, name);
    assert.ok(mine, `the page kept no ${name}`);
    const native = pngRgb(join(nativeDir, name));
    assert.equal(mine.length, native.length, name);
    assert.ok(mine.equals(native), `${name} differs from the native snapshot`);
  }
}

test('frames at show times across every phase equal the native snapshots, byte for byte', async () => {
  const snaps = tempDir('snaps');
  try {
    const list = kTimes.join(',');
    const native = runNative(['--headless', '--snap', list, '--snap-dir', snaps]);
    const {page, problems} = await openShow(shared.browser, shared.server.url, `?headless&snap=${list}`);
    const seen = await readPage(page);
    assert.equal(seen.status, 75);
    assert.equal(seen.status, native.status);
    assert.equal(seen.out, native.out);
    // The end in a viewer's words, the status in small print.
    assert.deepEqual(await page.$eval('#status', (e) => [e.textContent, e.querySelector('small')?.textContent, e.className]),
                     ['The end. (exit status 75)', ' (exit status 75)', '']);
    const names = readdirSync(snaps).filter((f) => f.endsWith('.png')).sort();
    assert.equal(names.length, kTimes.length);
    assert.deepEqual([...seen.pictures].sort(), names);
    await assertSamePictures(page, snaps, names);
    // Back in text mode the picture's place shows the PC's text screen, cleared by the mode
    // set, with what the program printed after it: the line break that ends the start-up lines'
    // last one, then the closing lines.
    const closing = native.out.slice(native.out.lastIndexOf('\n\r', native.out.indexOf('Deallocating')));
    const screen = await page.evaluate(() => ({lines: demoPage.textLines(), missing: demoPage.missingGlyphs()}));
    assert.ok(screen.lines, 'the end shows no text screen');
    assert.equal(screen.lines.length, 25);
    assert.deepEqual(screen.lines.filter((l, i, all) => all.slice(i).some((x) => x)),
                     closing.replace(/\r/g, '').split('\n').slice(0, -1));
    assert.deepEqual(screen.missing, []);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    removeDir(snaps);
  }
});

test('the page makes the same data set as mkdata', async () => {
  const {page} = await openShow(shared.browser, shared.server.url, '?headless&fastlane&sound=none', {until: ['running', 'ended']});
  const digests = await page.evaluate(() => demoPage.dataDigests());
  const native = {};
  for (const name of readdirSync(join(buildDir, 'data')).filter((f) => !f.startsWith('.')))
    native[name] = createHash('sha256').update(readFileSync(join(buildDir, 'data', name))).digest('hex');
  assert.deepEqual(digests, native);
  await page.close();
});

// A missing or cut file: the page says and does what the program does on the same files natively.
const kDataCases = [
  {name: 'missing module', missing: ['zemba.xm']},
  {name: 'cut module', broken: ['zemba.xm']},
  {name: 'missing interlude picture', missing: ['distanc.pcx'], snap: 5},
  {name: 'cut end picture', broken: ['slut.pcx'], snap: 85},
];
for (const c of kDataCases) {
  test(`data: ${c.name}`, async () => {
    const dir = tempDir('data');
    try {
      cutDataCopy(dir, c);
      const snapArgs = c.snap ? ['--snap', String(c.snap), '--snap-dir', dir] : [];
      const native = runNative(['--headless', 'fastlane', ...snapArgs], dir);
      const query = [`?headless&fastlane`, c.missing && `missing=${c.missing}`, c.broken && `broken=${c.broken}`,
                     c.snap && `snap=${c.snap}`].filter(Boolean).join('&');
      const {page, problems} = await openShow(shared.browser, shared.server.url, query);
      const seen = await readPage(page);
      assert.equal(seen.status, native.status);
      assert.equal(seen.out, native.out);
      // Messages name the run's folder: the page runs in /afterglow.
      assert.equal(seen.err, native.err.replaceAll(dir, '/afterglow'));
      if (c.snap) await assertSamePictures(page, dir, readdirSync(dir).filter((f) => f.endsWith('.png')));
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      removeDir(dir);
    }
  });
}

// A key ends the title's waits (it stays in the buffer, so both end) and, pressed again, the
// tunnel, which takes the first key out of the buffer as it starts.
test('a key in the title and one in the tunnel end them, as in the native program', async () => {
  const {page, problems} = await openShow(shared.browser, shared.server.url, '?headless&hold=2,60', {until: ['held']});
  for (let hold = 0; hold < 2; ++hold) {
    await page.keyboard.press(' ');  // the space bar (named so for both browsers' drivers)
    await page.evaluate(() => demoPage.release());
    await waitForState(page, hold === 0 ? ['held'] : ['ended'], 60000);
  }
  const seen = await readPage(page);
  const phases = phaseTimes(seen.phases);
  assert.equal(seen.status, 75);
  assert.ok(phases['title-fade'] >= 2 && phases['title-fade'] < 2.05, `title fade at ${phases['title-fade']}`);
  assert.ok(Math.abs(phases['title-shown'] - (phases['title-fade'] + 3)) < 0.05, `title shown at ${phases['title-shown']}`);
  assert.ok(phases.cloud - phases['title-shown'] < 0.05, `cloud at ${phases.cloud}`);
  assert.ok(phases.tunnel < 60, `tunnel at ${phases.tunnel}`);
  assert.ok(phases.interlude >= 60 && phases.interlude < 60.05, `interlude at ${phases.interlude}`);
  assert.deepEqual(problems, []);
  await page.close();
});

// The keypad and the enhanced keyboard's own keys reach the show's keyboard buffer as the native
// key map puts them there (the table both are held to).
test('keypad and cursor keys reach the show as through the native key map', async () => {
  // WebDriver has no key of its own for the keypad's Enter, so Firefox's driver cannot press it.
  // The function keys are the browser's in the page (reload, find, its tools).
  const cases = readFileSync(join(here, '../support/extended_keys.txt'), 'utf8').split('\n')
      .filter((l) => l && !l.startsWith('#')).map((l) => l.split(' '))
      .filter(([code]) => !(isFirefox && code === 'NumpadEnter') && !/^F\d+$/.test(code));
  const {page, problems} = await openShow(shared.browser, shared.server.url, '?headless&hold=1,1.2', {until: ['held']});
  for (const [code] of cases) await page.keyboard.press(code);
  await page.evaluate(() => demoPage.release());
  await waitForState(page, ['held'], 20000);
  const taken = await page.evaluate(() => demoPage.biosKeys);
  assert.deepEqual(taken.map(([scan, character], i) => [cases[i]?.[0], scan, character]),
                   cases.map(([code, scan, character]) => [code, Number(scan), Number(character)]));
  assert.deepEqual(problems, []);
  await page.close();
});

// The page places the picture as the native sharp mode does (the program itself says where):
// the stage at each box of the shared table, the screen at the picture's size, centred.
test('the picture sits in the stage where the native sharp mode puts it', async () => {
  const cases = readFileSync(join(here, '../support/sharp_fits.txt'), 'utf8').split('\n')
      .filter((l) => l && !l.startsWith('#')).map((l) => l.split(' ').map(Number));
  const {page, problems} = await openShow(shared.browser, shared.server.url, '?headless&hold=1', {until: ['held']});
  const seen = [];
  for (const [bw, bh] of cases) {
    seen.push(await page.evaluate(async (w, h) => {
      const stage = document.getElementById('stage'), screen = document.getElementById('screen');
      Object.assign(stage.style, {flex: 'none', width: `${w}px`, height: `${h}px`});
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const s = screen.getBoundingClientRect(), b = stage.getBoundingClientRect();
      const px = (v) => Math.floor(v + 1e-3);  // centred by the browser to a fraction, by the program rounded down
      return [w, h, px(s.x - b.x), px(s.y - b.y), Math.round(s.width), Math.round(s.height)];
    }, bw, bh));
  }
  assert.deepEqual(seen, cases.map(([w, h, x, y, pw, ph]) => [w, h, x, y, pw, ph]));
  await page.evaluate(() => demoPage.release());
  assert.deepEqual(problems, []);
  await page.close();
});

// What the viewer sees: the screen canvas (drawn by the program's thread) shows the picture of
// the moment the show stands at, each of its pixels a whole block of the screen.
test('the screen shows the show\'s picture of the moment, as its snapshot has it', async () => {
  // Held just after the snapshot's time: the show has kept it and stands at that picture.
  const at = 24.0, name = `snap-${at.toFixed(3)}.png`;
  const {page, problems} = await openShow(shared.browser, shared.server.url, `?headless&snap=${at}&hold=${at + 0.001}`, {until: ['held']});
  const shown = await screenRgb(page);
  const kept = await pagePicture(page, name);
  await page.evaluate(() => demoPage.release());
  assert.ok(Number.isInteger(shown.k) && shown.k >= 1 && shown.ratio === 200 / 320, `screen ${shown.k}x`);
  assert.ok(kept, `the page kept no ${name}`);
  assert.ok(Buffer.from(shown.rgb, 'base64').equals(kept), 'the screen does not show the picture of the moment');
  assert.deepEqual(problems, []);
  await page.close();
});

// On a narrow screen the text screen shows its lines alone (80 columns would be too small to
// read), and the show's pictures as on any screen.
test('a narrow screen shows the text screen\'s lines as text, the pictures as pictures', async () => {
  const {page, problems} = await openShow(shared.browser, shared.server.url, '?headless&hold=20', {until: ['held']});
  const shown = () => page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const visible = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {screen: visible('screen'), text: visible('text'), lines: visible('lines') ? document.getElementById('lines').textContent : null,
            textLines: demoPage.textLines()?.join('\n').trimEnd() ?? null};
  });
  await page.setViewport({width: 375, height: 667});
  const playing = await shown();
  await page.evaluate(() => demoPage.release());
  await waitForState(page, ['ended'], 60000);
  const ended = await shown();
  await page.setViewport({width: 960, height: 760});
  const wide = await shown();
  assert.deepEqual(playing, {screen: true, text: false, lines: null, textLines: null});
  assert.match(ended.lines, /\n/);
  assert.equal(ended.lines, ended.textLines);
  assert.equal(ended.text, false);
  assert.deepEqual([wide.text, wide.lines], [true, null]);
  assert.deepEqual(problems, []);
  await page.close();
});
