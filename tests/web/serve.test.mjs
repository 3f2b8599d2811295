// The server of ./play.sh --web: a taken port or a foreign address is said in one line before
// anything is served; what it serves makes the browser check for a newer copy.
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {readFileSync} from 'node:fs';
import {createServer} from 'node:net';
import {join} from 'node:path';
import {test} from 'node:test';
import {siteDir, here} from './harness.mjs';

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

test('served: the address line, wasm as application/wasm, and every answer checked again', async () => {
  const probe = createServer();
  await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  const port = probe.address().port;
  await new Promise((r) => probe.close(r));
  const server = spawn('python3', [script, siteDir, '--port', String(port)], {stdio: ['ignore', 'pipe', 'pipe']});
  try {
    const line = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no address line')), 10000);
      server.stdout.once('data', (d) => { clearTimeout(timer); resolve(String(d)); });
    });
    assert.match(line, new RegExp(`^The show is at http://127\\.0\\.0\\.1:${port}/ \\(only this machine`));
    const r = await fetch(`http://127.0.0.1:${port}/afterglow.wasm`);
    assert.equal(r.headers.get('content-type'), 'application/wasm');
    assert.equal(r.headers.get('cache-control'), 'no-cache');
    await r.arrayBuffer();
  } finally {
    const ended = new Promise((r) => server.once('exit', r));
    if (server.exitCode === null) server.kill('SIGINT');
    await ended;
  }
});

test('the site names each of its files with its content hash, so no cache can mix two builds', () => {
  const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
  const named = [...html.matchAll(/(?:src|href|data-[a-z-]+)="([\w.-]+)\?v=([0-9a-f]+)"/g)];
  const files = named.map(([, file]) => file).sort();
  for (const file of ['afterglow.js', 'afterglow.wasm', 'font.js', 'keys.js', 'page.css', 'page.js', 'picture.js',
                    'sound.js', 'text.js', 'timeline.js', 'worklet.js'])
    assert.ok(files.includes(file), `index.html does not name ${file} with its hash`);
  for (const [, file, hash] of named)
    assert.ok(createHash('sha256').update(readFileSync(join(siteDir, file))).digest('hex').startsWith(hash), `${file}?v=${hash}`);
  assert.doesNotMatch(html, /="[\w.-]+\.(js|css|wasm)"/);
});
