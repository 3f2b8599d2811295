// The server of ./play.sh --web: a taken port or a foreign address is said in one line before
// anything is served; what it serves makes the browser check for a newer copy.
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {mkdirSync, readFileSync, symlinkSync, writeFileSync} from 'node:fs';
import {connect, createServer} from 'node:net';
import {join} from 'node:path';
import {test} from 'node:test';
import {siteDir, here, removeDir, tempDir} from './harness.mjs';

const script = join(here, '../../scripts/serve_site.py');

test('a taken port and an address not of this machine are refused in words, before serving', async () => {
  const holder = createServer();
  await new Promise((r) => holder.listen(0, '127.0.0.1', r));
  const port = String(holder.address().port);
  try {
    for (const [args, says] of [
      [['--port', port], `port ${port} on 127.0.0.1 is taken by another program: pick another with --port N`],
      [['--port', port, '--check'], 'is taken'],
      [['--host', '192.0.2.7', '--port', port], '192.0.2.7 is not an address of this machine'],
      [['--port', '0x10'], 'bad port 0x10'],
      [['--host', ''], '--host needs an address'],
      [['--host='], '--host needs an address'],
    ]) {
      const r = spawnSync('python3', [script, siteDir, ...args], {encoding: 'utf8', timeout: 10000});
      assert.equal(r.status, 2, args.join(' '));
      assert.ok(r.stderr.includes(says), r.stderr);
      assert.equal(r.stdout, '');
    }
  } finally {
    holder.close();
  }
});

// A port free now, for a server of the test's own.
async function freePort() {
  const probe = createServer();
  await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  const port = probe.address().port;
  await new Promise((r) => probe.close(r));
  return port;
}

// serve_site.py on `dir`, until stop(); resolves once it prints its address line.
async function startServer(dir, port) {
  const server = spawn('python3', [script, dir, '--port', String(port)], {stdio: ['ignore', 'pipe', 'pipe']});
  let stderr = '';
  server.stderr.on('data', (d) => { stderr += d; });
  const ended = new Promise((r) => server.once('exit', r));
  const stop = async () => {
    if (server.exitCode === null) server.kill('SIGINT');
    await ended;
    return stderr;
  };
  try {
    const line = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no address line: ${stderr}`)), 10000);
      server.stdout.once('data', (d) => { clearTimeout(timer); resolve(String(d)); });
    });
    return {line, stop};
  } catch (e) {
    await stop();
    throw e;
  }
}

// A request as written (no client tidies its path): the status line's code and the body.
function rawGet(port, path) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(`GET ${path} HTTP/1.0\r\n\r\n`));
    const chunks = [];
    socket.setTimeout(5000, () => { socket.destroy(); reject(new Error(`no answer for ${path}`)); });
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('end', () => {
      const text = Buffer.concat(chunks).toString('latin1');
      resolve({status: Number(text.split(' ')[1]), body: text.slice(text.indexOf('\r\n\r\n') + 4)});
    });
  });
}

test('only the site\'s own regular files are served: no link out, listing, dot file or bad path; a silent client is dropped', async () => {
  const dir = tempDir('serve');
  try {
    const site = join(dir, 'site'), outside = join(dir, 'outside');
    mkdirSync(join(site, 'sub'), {recursive: true});
    mkdirSync(join(site, 'app'));
    mkdirSync(outside);
    writeFileSync(join(site, 'index.html'), 'index');
    writeFileSync(join(site, 'page.js'), 'page');
    writeFileSync(join(site, 'sub', 'a.txt'), 'a');
    writeFileSync(join(site, 'app', 'index.html'), 'app');
    writeFileSync(join(site, '.secret'), 'secret');
    writeFileSync(join(outside, 'passwd'), 'outside');
    symlinkSync(outside, join(site, 'out'));
    symlinkSync(join(outside, 'passwd'), join(site, 'passwd'));
    symlinkSync('page.js', join(site, 'inner.js'));
    spawnSync('mkfifo', [join(site, 'fifo')]);
    const port = await freePort();
    const server = await startServer(site, port);
    try {
      // A client that connects and says nothing is let go after the server's idle time (10 s).
      const silent = connect(port, '127.0.0.1');
      const silentAt = Date.now();
      const dropped = new Promise((resolve) => silent.on('close', () => resolve(Date.now() - silentAt)));
      silent.on('error', () => {});
      for (const [path, status, body] of [
        ['/', 200, 'index'],
        ['/page.js?v=12', 200, 'page'],
        ['/inner.js', 200, 'page'],          // a link that stays inside the site
        ['/out/passwd', 404],                // a link to a folder outside
        ['/passwd', 404],                    // a link to a file outside
        ['/../outside/passwd', 404],
        ['/%2e%2e/outside/passwd', 404],
        ['/sub/', 404],                      // a folder without index.html: no listing
        ['/sub', 404],
        ['/app', 301],
        ['/app/', 200, 'app'],
        ['/.secret', 404],
        ['/sub/.', 404],
        ['/fifo', 404],
        ['/page.js%00.txt', 400],
        ['/%ff', 400],
      ]) {
        const got = await rawGet(port, path);
        assert.equal(got.status, status, path);
        if (body !== undefined) assert.equal(got.body, body, path);
        if (status >= 400) assert.doesNotMatch(got.body, /Traceback|secret|outside/, path);
      }
      const waited = await Promise.race([dropped, new Promise((r) => setTimeout(() => r(null), 20000))]);
      silent.destroy();
      assert.ok(waited !== null && waited >= 9000, `the silent client was dropped after ${waited} ms`);
    } finally {
      const said = await server.stop();
      assert.doesNotMatch(said, /Traceback/);
    }
  } finally {
    removeDir(dir);
  }
});

test('served: the address line, wasm as application/wasm, and every answer checked again', async () => {
  const port = await freePort();
  const server = await startServer(siteDir, port);
  try {
    assert.match(server.line, new RegExp(`^The show is at http://127\\.0\\.0\\.1:${port}/ \\(only this machine`));
    const r = await fetch(`http://127.0.0.1:${port}/afterglow.wasm`);
    assert.equal(r.headers.get('content-type'), 'application/wasm');
    assert.equal(r.headers.get('cache-control'), 'no-cache');
    await r.arrayBuffer();
  } finally {
    await server.stop();
  }
});

test('the site names each of its files with its content hash, so no cache can mix two builds', () => {
  const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
  const named = [...html.matchAll(/(?:src|href|data-[a-z-]+)="([\w.-]+)\?v=([0-9a-f]+)"/g)];
  const files = named.map(([, file]) => file).sort();
  for (const file of ['afterglow.js', 'afterglow.wasm', 'font.js', 'keys.js', 'page.css', 'page.js', 'picture.js',
                    'sound.js', 'text.js', 'timeline.js', 'worklet.js', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png'])
    assert.ok(files.includes(file), `index.html does not name ${file} with its hash`);
  for (const [, file, hash] of named)
    assert.ok(createHash('sha256').update(readFileSync(join(siteDir, file))).digest('hex').startsWith(hash), `${file}?v=${hash}`);
  assert.doesNotMatch(html, /="[\w.-]+\.(js|css|wasm|png|webmanifest)"/);
  // The manifest names its icons with their hashes too.
  const manifest = JSON.parse(readFileSync(join(siteDir, 'manifest.webmanifest'), 'utf8'));
  for (const icon of manifest.icons) {
    const [file, hash] = icon.src.split('?v=');
    const bytes = readFileSync(join(siteDir, file));
    assert.ok(createHash('sha256').update(bytes).digest('hex').startsWith(hash), icon.src);
    assert.equal(`${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`, icon.sizes, icon.src);
  }
});
