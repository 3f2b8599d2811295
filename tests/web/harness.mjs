// Shared pieces of the browser tests: a static server for the built site on a port of its own,
// Debian's chromium driven through puppeteer-core, and the native program's runs to compare with.
import {execFileSync, spawnSync} from 'node:child_process';
import {cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {readFile, stat} from 'node:fs/promises';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {dirname, extname, join, normalize, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before} from 'node:test';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

// Serves `root` on 127.0.0.1 at a port the system picks; counts the bytes it sends. A test may
// put a file's answer in `overrides` (path -> {status, body, type, delayMs}) to play a bad deploy.
export async function serve(root) {
  const served = {bytes: 0, files: new Set()};
  const overrides = new Map();
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(root, path.endsWith('/') ? `${path}index.html` : path);
    const override = overrides.get(path);
    if (override?.delayMs) await new Promise((r) => setTimeout(r, override.delayMs));
    if (override?.body !== undefined) {
      res.writeHead(override.status || 200, {'Content-Type': override.type || 'application/octet-stream', 'Cache-Control': 'no-store'});
      res.end(override.body);
      return;
    }
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
      const body = await readFile(file);
      served.bytes += body.length;
      served.files.add(path);
      res.writeHead(200, {'Content-Type': kTypes[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store'});
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {url, served, overrides, close: () => new Promise((resolve) => server.close(resolve))};
}

export async function launch(userDataDir) {
  const args = ['--headless=new', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
                `--user-data-dir=${userDataDir}`, '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: false, args});
}

// Waits until the page's state is one of `states`.
export async function waitForState(page, states, timeoutMs) {
  await page.waitForFunction((s) => window.demoPage && s.includes(window.demoPage.state), {timeout: timeoutMs, polling: 100}, states);
}

// --- the native program, to compare with ---------------------------------------------------
export const here = dirname(fileURLToPath(import.meta.url));
export const buildDir = resolve(process.env.DEMO_BUILD_DIR || join(here, '../../build'));
export const siteDir = resolve(process.env.DEMO_WEB_SITE || join(here, '../../build-web/site'));

export function tempDir(tag) { return mkdtempSync(join(tmpdir(), `demo-web-${tag}-`)); }
export function removeDir(dir) { rmSync(dir, {recursive: true, force: true}); }

// A copy of the native data set in `dir`/data with the page's cuts applied (missing, broken).
export function cutDataCopy(dir, {missing = [], broken = []} = {}) {
  cpSync(join(buildDir, 'data'), join(dir, 'data'), {recursive: true});
  for (const f of missing) rmSync(join(dir, 'data', f));
  for (const f of broken) {
    const path = join(dir, 'data', f);
    const bytes = readFileSync(path);
    writeFileSync(path, bytes.subarray(0, bytes.length >> 1));
  }
}

// Runs build/demo with `args` in `cwd` (default: the build tree); {status, out, err}.
export function runNative(args, cwd = buildDir) {
  const r = spawnSync(join(buildDir, 'demo'), args, {cwd, encoding: 'utf8', timeout: 120000});
  return {status: r.status, out: r.stdout, err: r.stderr};
}

// 320x200 RGB of a PNG (through netpbm's pngtopnm).
export function pngRgb(path) {
  const ppm = execFileSync('pngtopnm', [path]);
  // P6 header: "P6\n320 200\n255\n"
  let fields = 0, i = 0;
  while (fields < 4) {
    while (ppm[i] === 0x20 || ppm[i] === 0x0A) ++i;
    while (ppm[i] !== 0x20 && ppm[i] !== 0x0A) ++i;
    ++fields;
  }
  return ppm.subarray(i + 1);
}

// Opens the page at `query` and waits until the show ended (or `until` state); the page and
// what it said on the browser console.
export async function openShow(browser, url, query, {until = ['ended'], timeoutMs = 90000} = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(`${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  await page.setViewport({width: 960, height: 760});
  await page.goto(url + query);
  await waitForState(page, until, timeoutMs);
  return {page, problems};
}

export const readPage = (page) => page.evaluate(() => ({
  status: demoPage.status, out: demoPage.out, err: demoPage.err, phases: demoPage.phases, sound: demoPage.sound,
  timings: demoPage.timings, pictures: Object.keys(demoPage.pictures),
}));

// Phase name -> clock time from a phase log.
export function phaseTimes(log) {
  const times = {};
  for (const line of log.trim().split('\n')) {
    const [time, name] = line.split(' ');
    if (!(name in times)) times[name] = Number(time);
  }
  return times;
}

// One server and one browser for a test file: started before its tests, closed after them.
export function sharedBrowser() {
  const shared = {};
  let profile;
  before(async () => {
    profile = tempDir('profile');
    shared.server = await serve(siteDir);
    shared.browser = await launch(profile);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
    removeDir(profile);
  });
  return shared;
}
