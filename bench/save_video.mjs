// How many times real time the page's Save video runs: a range of the show saved in the browser
// (DEMO_BROWSER=chromium or firefox), timed from the click to the finished file.
//   DEMO_BROWSER=chromium node bench/save_video.mjs [FROM TO]   (default: 20 s from 60 s; the tests' npm driver)
// With `encoders` first, the browser's video encoders alone instead, in the forms they could take
// (codec, size, bitrate, latency mode, frames in hand), each given the same pictures of the show
// (the native recording's, from FROM on): how many times real time each encodes.
//   DEMO_BROWSER=firefox node bench/save_video.mjs encoders [FROM SECONDS]   (default: 60, 2)
import {spawnSync} from 'node:child_process';
import {mkdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {buildDir, launch, removeDir, serve, siteDir, tempDir, browserName} from '../tests/web/harness.mjs';

const encoders = process.argv[2] === 'encoders';
const numbers = process.argv.slice(encoders ? 3 : 2).map(Number);
const from = numbers[0] ?? 60, to = encoders ? from + (numbers[1] ?? 2) : numbers[1] ?? 80;
const profile = tempDir('bench-save');
const server = await serve(siteDir);
const browser = await launch(profile);
const deadline = setTimeout(() => { console.error('gave up after 10 minutes'); process.exit(1); }, 600000);

// The forms an encoder is tried in: [name, config for VideoEncoder.configure, frames in hand].
const kFps = 70;
const kForms = [
  ['VP9 640x400 8 Mbit/s realtime (the page)', {codec: 'vp09.00.10.08', bitrate: 8e6, latencyMode: 'realtime'}, 8],
  ['VP9 640x400 8 Mbit/s quality', {codec: 'vp09.00.10.08', bitrate: 8e6, latencyMode: 'quality'}, 8],
  ['VP9 640x400 8 Mbit/s realtime, 32 in hand', {codec: 'vp09.00.10.08', bitrate: 8e6, latencyMode: 'realtime'}, 32],
  ['VP9 640x400 2 Mbit/s realtime', {codec: 'vp09.00.10.08', bitrate: 2e6, latencyMode: 'realtime'}, 8],
  ['VP9 320x200 2 Mbit/s realtime', {codec: 'vp09.00.10.08', bitrate: 2e6, latencyMode: 'realtime', scale: 1}, 8],
  ['VP8 640x400 8 Mbit/s realtime', {codec: 'vp8', bitrate: 8e6, latencyMode: 'realtime'}, 8],
  ['VP8 640x400 8 Mbit/s quality', {codec: 'vp8', bitrate: 8e6, latencyMode: 'quality'}, 8],
  ['AV1 640x400 8 Mbit/s realtime', {codec: 'av01.0.04M.08', bitrate: 8e6, latencyMode: 'realtime'}, 8],
];

// The native recording's pictures, 320x200 I420 each (a PATH without ffmpeg makes it write .y4m).
function nativePictures(dir) {
  mkdirSync(join(dir, 'nobin'));
  const run = spawnSync(join(buildDir, 'afterglow'), ['--headless', '--seek', String(from), '--record', join(dir, 'native.mkv')],
                        {cwd: buildDir, env: {...process.env, PATH: join(dir, 'nobin')}, timeout: 120000});
  if (run.status !== 75) throw new Error(`the native recording failed: ${run.stderr}`);
  const y4m = readFileSync(join(dir, 'native.mkv.y4m'));
  const frameBytes = 320 * 200 * 3 / 2, pictures = [];
  for (let at = y4m.indexOf('FRAME'); at >= 0 && pictures.length < (to - from) * kFps; at = y4m.indexOf('FRAME', at + 6 + frameBytes))
    pictures.push(y4m.subarray(at + 6, at + 6 + frameBytes).toString('base64'));
  return pictures;
}

// In the page: each form encodes the pictures (doubled to 640x400 where it says so), the queue held
// as Save video holds it; seconds from the first frame to the flushed encoder.
function encodeAll(pictures, forms, fps) {
  const planes = pictures.map((p) => Uint8Array.from(atob(p), (c) => c.charCodeAt(0)));
  const double = (src, w, h) => {
    const out = new Uint8Array(4 * w * h);
    for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) {
      const v = src[y * w + x], at = 2 * y * 2 * w + 2 * x;
      out[at] = out[at + 1] = out[at + 2 * w] = out[at + 2 * w + 1] = v;
    }
    return out;
  };
  const sized = (yuv, scale) => {
    if (scale === 1) return yuv;
    const out = new Uint8Array(640 * 400 * 3 / 2);
    out.set(double(yuv.subarray(0, 64000), 320, 200), 0);
    out.set(double(yuv.subarray(64000, 80000), 160, 100), 256000);
    out.set(double(yuv.subarray(80000), 160, 100), 320000);
    return out;
  };
  return forms.reduce(async (done, [name, {scale = 2, ...config}, inHand]) => {
    const results = await done;
    const width = 320 * scale, height = 200 * scale;
    const {supported} = await VideoEncoder.isConfigSupported({...config, width, height}).catch(() => ({}));
    if (!supported) return [...results, {name, offered: false}];
    const frames = planes.map((p) => sized(p, scale));
    let bytes = 0;
    const encoder = new VideoEncoder({output: (chunk) => { bytes += chunk.byteLength; }, error: () => {}});
    encoder.configure({...config, width, height, framerate: fps});
    const started = performance.now();
    for (let i = 0; i < frames.length; ++i) {
      while (encoder.encodeQueueSize > inHand) await new Promise((r) => setTimeout(r, 1));
      const frame = new VideoFrame(frames[i], {format: 'I420', codedWidth: width, codedHeight: height, timestamp: Math.round(i * 1e6 / fps)});
      encoder.encode(frame, {keyFrame: i % 140 === 0});
      frame.close();
    }
    await encoder.flush();
    const seconds = (performance.now() - started) / 1000;
    encoder.close();
    return [...results, {name, offered: true, speed: frames.length / fps / seconds, bytes}];
  }, Promise.resolve([]));
}

try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.demoPage && demoPage.codecsOffered, {timeout: 120000});
  const offered = await page.evaluate(() => demoPage.codecsOffered);
  if (encoders) {
    const pictures = nativePictures(profile);
    // One form a call: Firefox's driver ends a call into the page after 180 s.
    for (const form of kForms) {
      const [r] = await page.evaluate(encodeAll, pictures, [form], kFps);
      console.log(`${browserName}: ${r.name}: ${r.offered ? `${r.speed.toFixed(2)}x real time, ` +
                  `${(r.bytes * 8 / (to - from) / 1e6).toFixed(1)} Mbit/s` : 'not offered'}`);
    }
  } else {
    // Started, then watched: a long save outlasts one call into the page.
    await page.evaluate((f, t) => {
      HTMLAnchorElement.prototype.click = () => {};
      demoPage.saveVideo(f, t);
    }, from, to);
    // (polled from here: Firefox's driver gives one call into the page 180 s at most)
    while (!await page.evaluate(() => !!demoPage.saved || /could not/.test(document.getElementById('status').textContent)))
      await new Promise((resolve) => setTimeout(resolve, 1000));
    const result = await page.evaluate(() => demoPage.saved &&
      {bytes: demoPage.saved.blob.size, seconds: demoPage.saved.seconds, speed: demoPage.saved.speed});
    if (!result) throw new Error('no file was saved');
    console.log(`${browserName}: offers ${offered.join(', ')}; saved ${to - from} s (${from}-${to}) in ${result.seconds.toFixed(1)} s: ` +
                `${result.speed.toFixed(2)}x real time, ${(result.bytes / 1e6).toFixed(2)} MB`);
  }
} finally {
  clearTimeout(deadline);
  await browser.close();
  await server.close();
  removeDir(profile);
}
