// Shared pieces of the browser tests: a static server for the built site on a port of its own,
// Debian's chromium driven through puppeteer-core, and the native program's runs to compare with.
import {execFileSync, spawn, spawnSync} from 'node:child_process';
import {cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {readFile, stat} from 'node:fs/promises';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {dirname, extname, join, normalize, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, afterEach, before, beforeEach} from 'node:test';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

// Serves `root` on 127.0.0.1 (or `host`) at a port the system picks; counts the bytes it sends. A test may
// put a file's answer in `overrides` (path -> {status, body, type, delayMs}) to play a bad deploy.
export async function serve(root, host = '127.0.0.1') {
  const served = {bytes: 0, keptBytes: 0, files: new Set()};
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
      // What the page loads to play; the service worker's fetches to keep the site count apart.
      if (req.headers['x-afterglow-keep']) served.keptBytes += body.length;
      else served.bytes += body.length;
      served.files.add(path);
      res.writeHead(200, {'Content-Type': kTypes[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store'});
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  const url = `http://${host}:${server.address().port}/`;
  return {url, served, overrides, close: () => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  })};
}

// The browser the tests drive: DEMO_BROWSER=chromium (Debian's, through the DevTools protocol,
// the default) or firefox (Debian's firefox-esr, through WebDriver BiDi).
export const browserName = process.env.DEMO_BROWSER || 'chromium';
export const isFirefox = browserName === 'firefox';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A sound server of the test's own, in `dir`: Firefox has a running AudioContext only with one
// (headless here, no sound server of the machine). Its socket is dir/pulse.sock. It runs under a
// shell that ends it as soon as its standard input closes, which the test process's end does too.
export async function startSoundServer(dir) {
  const socket = join(dir, 'pulse.sock');
  const args = ['-n', '--daemonize=no', '--use-pid-file=no', '--exit-idle-time=-1', '--disable-shm=yes',
                '--log-target=stderr', '--log-level=0', '-L', 'module-null-sink',
                '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`];
  const server = spawn('sh', ['-c', 'pulseaudio "$@" </dev/null & p=$!; read _; kill $p; wait $p', 'sh', ...args],
                       {env: {...process.env, HOME: dir, XDG_RUNTIME_DIR: dir}, stdio: ['pipe', 'ignore', 'ignore']});
  const ended = new Promise((resolve) => server.once('exit', resolve));
  const stop = async () => {
    server.stdin.end();
    await ended;
  };
  for (let waited = 0; !existsSync(socket); waited += 50) {
    if (server.exitCode !== null || waited > 10000) {
      await stop();
      throw new Error('pulseaudio did not start');
    }
    await sleep(50);
  }
  return {env: {PULSE_SERVER: `unix:${socket}`}, stop};
}

export async function launch(userDataDir) {
  if (isFirefox) {
    const sound = await startSoundServer(userDataDir);
    try {
      const browser = await puppeteer.launch({
        browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr', headless: true,
        userDataDir: join(userDataDir, 'profile'),
        env: {...process.env, ...sound.env, HOME: userDataDir, MOZ_CRASHREPORTER_DISABLE: '1'},
        extraPrefsFirefox: {
          'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0,
          'full-screen-api.allow-trusted-requests-only': false, 'full-screen-api.transition-duration.enter': '0 0',
          'full-screen-api.transition-duration.leave': '0 0', 'full-screen-api.warning.timeout': 0,
        },
      });
      browser.soundServer = sound.env;  // for the sound server's own tools (pactl)
      const close = browser.close.bind(browser);
      browser.close = async () => {
        try {
          await close();
        } finally {
          await sound.stop();
        }
      };
      return browser;
    } catch (e) {
      await sound.stop();
      throw e;
    }
  }
  const args = ['--headless=new', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
                `--user-data-dir=${userDataDir}`, '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: false, args});
}

// Waits until the page's state is one of `states`.
export async function waitForState(page, states, timeoutMs) {
  try {
    await page.waitForFunction((s) => window.demoPage && s.includes(window.demoPage.state), {timeout: timeoutMs, polling: 100}, states);
  } catch (e) {
    const now = await page.evaluate(() => window.demoPage && [demoPage.state, document.getElementById('status').textContent])
        .catch(() => null);
    throw new Error(`waited ${timeoutMs} ms for ${states.join(' or ')}; the page: ${JSON.stringify(now)}`);
  }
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

// Runs build/afterglow with `args` in `cwd` (default: the build tree); {status, out, err}.
export function runNative(args, cwd = buildDir) {
  const r = spawnSync(join(buildDir, 'afterglow'), args, {cwd, encoding: 'utf8', timeout: 120000});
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

// Opens the page at `query` and clicks to start (once its outline is there, with `outline`);
// `prepare` runs before the page's scripts. The page and what it said on the browser console.
export async function openAndStart(browser, url, query, {prepare = null, outline = false} = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(`${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.setViewport({width: 960, height: 760});
  await page.goto(url + query);
  await waitForState(page, ['ready'], 30000);
  if (outline) await page.waitForFunction(() => demoPage.outline, {timeout: 60000});
  await page.click('#start');
  await waitForState(page, ['running'], 10000);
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

// One server for a test file, and a browser: chromium's for the whole file, Firefox's for each
// test (each with a sound server of its own, started and ended with the test).
export function sharedBrowser() {
  const shared = {};
  let profile;
  const open = async () => {
    profile = tempDir('profile');
    shared.browser = await launch(profile);
  };
  const close = async () => {
    const browser = shared.browser;
    shared.browser = null;
    // A browser that does not close in time is ended.
    if (browser && await Promise.race([browser.close().then(() => true), sleep(15000).then(() => false)]) === false)
      browser.process()?.kill('SIGKILL');
    if (profile) removeDir(profile);
    profile = null;
  };
  before(async () => {
    shared.server = await serve(siteDir);
    if (!isFirefox) await open();
  });
  if (isFirefox) {
    beforeEach(open);
    afterEach(close);
  }
  after(async () => {
    await close();
    await shared.server?.close();
  });
  return shared;
}

// The picture the screen canvas shows (drawn by the program's thread), read back through a
// bitmap of it at the centre of each of its whole blocks: {k, ratio, rgb (320x200 RGB, base64)}.
export function screenRgb(page) {
  return page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const bitmap = await createImageBitmap(document.getElementById('screen'));
    const copy = document.createElement('canvas');
    copy.width = bitmap.width;
    copy.height = bitmap.height;
    const view = copy.getContext('2d');
    view.drawImage(bitmap, 0, 0);
    const k = bitmap.width / 320, all = view.getImageData(0, 0, copy.width, copy.height).data;
    const rgb = [];
    for (let y = 0; y < 200; ++y) {
      for (let x = 0; x < 320; ++x) {
        const o = ((y * k + (k >> 1)) * copy.width + x * k + (k >> 1)) * 4;
        rgb.push(all[o], all[o + 1], all[o + 2]);
      }
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.slice(i, i + 0x8000));
    return {k, ratio: bitmap.height / bitmap.width, rgb: btoa(text)};
  });
}
