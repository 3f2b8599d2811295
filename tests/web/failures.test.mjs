// What the page says when the site or the address is wrong: a bad deploy of the program, the
// page opened as a file, a bad option, an option the page cannot carry out. Each says in words
// what is wrong, in the error colour, and never as a success; and a click while loading counts.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {sharedBrowser, siteDir, waitForState} from './harness.mjs';

const shared = sharedBrowser();

async function open(query, {url = shared.server.url} = {}) {
  const page = await shared.browser.newPage();
  await page.setViewport({width: 960, height: 760});
  await page.goto(url + query);
  return page;
}

const statusOf = (page) => page.$eval('#status', (e) => ({text: e.textContent, error: e.classList.contains('error'),
                                                          color: getComputedStyle(e).color}));

const wasm = readFileSync(join(siteDir, 'afterglow.wasm'));
const kDeploys = [
  {name: 'missing', answer: {status: 404, body: '<!doctype html><title>Not found</title>', type: 'text/html'},
   says: /afterglow\.wasm could not be loaded \(HTTP 404\): copy the whole site folder/},
  {name: 'empty', answer: {body: ''}, says: /afterglow\.wasm is empty/},
  {name: 'cut', answer: {body: wasm.subarray(0, wasm.length >> 1), type: 'application/wasm'},
   says: /afterglow\.wasm is cut short or damaged/},
  {name: 'a web page', answer: {body: '<!DOCTYPE html><p>hello', type: 'text/html'},
   says: /afterglow\.wasm is not a WebAssembly file \(the server sent “text\/html”\)/},
  // The program's thread runs from a file of its own.
  {file: 'program.js', name: 'missing', answer: {status: 404, body: 'Not found', type: 'text/plain'},
   says: /program\.js could not be loaded: copy the whole site folder/},
];
for (const c of kDeploys) {
  const file = c.file || 'afterglow.wasm';
  test(`${file} ${c.name}: the page says so in words and tries again once it is there`, async () => {
    shared.server.overrides.set(`/${file}`, c.answer);
    let page;
    try {
      page = await open('');
      await waitForState(page, ['ended'], 20000);
      const said = await statusOf(page);
      assert.match(said.text, c.says);
      assert.ok(said.error, `${said.text} is not shown as an error`);
      assert.equal(await page.$eval('#again', (b) => (b.hidden ? '' : b.textContent)), 'Try again');
      assert.equal(await page.$eval('#start', (b) => b.hidden), true);
      shared.server.overrides.delete(`/${file}`);
      await page.click('#again');
      await waitForState(page, ['running'], 20000);
      assert.equal(await page.evaluate(() => demoPage.sound), 'webaudio');
    } finally {
      shared.server.overrides.delete(`/${file}`);
      await page?.close();
    }
  });
}

test('opened as a file, the page says it must be served and how', async () => {
  const page = await open(`file://${join(siteDir, 'index.html')}`, {url: ''});
  await waitForState(page, ['ended'], 20000);
  const said = await statusOf(page);
  assert.match(said.text, /served over HTTP.*\.\/play\.sh --web/);
  assert.ok(said.error);
  await page.close();
});

// The option's own line first, and never the colour of a good end.
test('a bad option: its line is the status, as an error, and the console shows it first', async () => {
  const page = await open('?fps=0');
  await waitForState(page, ['ready'], 20000);
  await page.click('#start');
  await waitForState(page, ['ended'], 20000);
  const said = await statusOf(page);
  const seen = await page.evaluate(() => ({status: demoPage.status, top: document.getElementById('console').scrollTop}));
  assert.equal(seen.status, 2);
  assert.match(said.text, /^Bad value for --fps: '0'.*\(exit status 2\)\.$/);
  assert.ok(said.error);
  assert.equal(seen.top, 0);
  await page.close();
});

// The address in a viewer's words: the big video sites' moments, on and off for the skip word,
// help as help, and a bad value says what the page takes (never the command line's advice).
// (One test: in Firefox each test starts a browser of its own.)
test('the address in a viewer\'s words: ?t, ?fastlane=1/0, ?help, and bad values said as what the page takes', async () => {
  for (const [query, expect] of [
    ['?headless&t=1m30s', {args: ['--seek', '90']}],
    ['?headless&t=90s', {args: ['--seek', '90']}],
    ['?headless&t=1:30.5', {args: ['--seek', '90.5']}],
    ['?headless&seek=12.25&t=3', {args: ['--seek', '12.25']}],
    ['?headless&fastlane=1', {args: ['fastlane']}],
    ['?headless&fastlane=0', {args: []}],
    ['?seek=-5', {error: /^\?seek=-5 is not a moment of the show: the page takes seconds from 0 on/}],
    ['?t=soon', {error: /^\?t=soon is not a moment/}],
    ['?fastlane=maybe', {error: /^\?fastlane=maybe is neither on nor off/}],
    ['?help', {says: /options/, console: /seek=T, t=T .*\n.*fastlane/}],
  ]) {
    const page = await open(query);
    await waitForState(page, ['ready', 'running', 'ended'], 20000);
    if (await page.evaluate(() => demoPage.state) === 'ready') await page.click('#start');
    await page.waitForFunction(() => demoPage.args || demoPage.state === 'ended', {timeout: 20000});
    const said = await statusOf(page);
    const seen = await page.evaluate(() => ({args: demoPage.args, console: document.getElementById('console').textContent}));
    await page.close();
    if (expect.args) assert.deepEqual(seen.args.filter((a) => a !== '--headless'), expect.args, query);
    if (expect.error) {
      assert.match(said.text, expect.error, query);
      assert.ok(said.error, query);
      assert.equal(seen.args, null, query);  // the program never started
    }
    if (expect.says) {
      assert.match(said.text, expect.says, query);
      assert.ok(!said.error, said.text);
      assert.match(seen.console, expect.console, query);
    }
  }
});

test('?record= is refused before anything runs', async () => {
  const page = await open('?record=show.mkv');
  await waitForState(page, ['ready', 'ended'], 20000);
  if (await page.evaluate(() => demoPage.state) === 'ready') await page.click('#start');
  await waitForState(page, ['ended'], 20000);
  const said = await statusOf(page);
  assert.equal(await page.evaluate(() => demoPage.status), 'refused');
  assert.match(said.text, /Recording is not available in the page/);
  assert.ok(said.error);
  assert.equal(await page.evaluate(() => demoPage.out), '');  // the program never started
  await page.close();
});

test('the tab is titled from the start, and a click while loading starts the show once it is ready', async () => {
  shared.server.overrides.set('/afterglow.wasm', {delayMs: 1500});
  try {
    const page = await open('?fastlane');
    assert.equal(await page.title(), 'Afterglow');
    assert.equal(await page.evaluate(() => demoPage.state), 'loading');
    await page.click('#start');
    await waitForState(page, ['running'], 20000);
    assert.equal(await page.evaluate(() => demoPage.sound), 'webaudio');
    await page.keyboard.press('Escape');
    await waitForState(page, ['ended'], 20000);
    assert.equal(await page.title(), 'Afterglow');
    await page.close();
  } finally {
    shared.server.overrides.delete('/afterglow.wasm');
  }
});
