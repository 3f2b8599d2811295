// Save video: a range of the show, set on the timeline with Shift and a drag, rendered in the page's
// own thread through the browser's encoders into a WebM file, decoded with ffmpeg and held against
// the native raw recording of the same range and the native snapshot of its start.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {buildDir, isFirefox, openShow, pngRgb, removeDir, runNative, sharedBrowser, tempDir} from './harness.mjs';

const shared = sharedBrowser();
const kAbout = [170, 173], kFps = 70, kRate = 48000;  // the greetings' end and the end picture
const kFrameBytes = 320 * 200 * 3;

const ffmpeg = (args) => execFileSync('ffmpeg', ['-v', 'error', ...args], {maxBuffer: 1 << 30, timeout: 60000});

// The peak signal-to-noise ratio of two runs of 8-bit samples, in dB.
function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) sum += (a[i] - b[i]) ** 2;
  return sum === 0 ? Infinity : 10 * Math.log10(255 * 255 * a.length / sum);
}

// The correlation of two runs of 16-bit stereo at the best shift of b within ±`most` frames:
// {r, shift}.
function correlation(a, b, most) {
  let best = {r: -1, shift: 0};
  const n = Math.min(a.length, b.length) - 2 * most * 2;
  for (let shift = -most; shift <= most; ++shift) {
    let ab = 0, aa = 0, bb = 0;
    for (let i = 2 * most; i < n; ++i) {
      const x = a[i], y = b[i + 2 * shift];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    const r = ab / Math.sqrt(aa * bb);
    if (r > best.r) best = {r, shift};
  }
  return best;
}

test('Save video writes a WebM whose pictures and sound are the native recording\'s', {timeout: 240000}, async () => {
  const dir = tempDir('savevideo');
  try {
    // The page keeps the file instead of downloading it (the link's click is only noted).
    const {page, problems} = await openShow(shared.browser, shared.server.url, '', {until: ['ready']});
    await page.evaluate(() => {
      window.downloads = [];
      HTMLAnchorElement.prototype.click = function () { window.downloads.push(this.download); };
    });
    await page.waitForFunction(() => demoPage.codecsOffered, {timeout: 60000});
    // Firefox writes VP8 (its VP9 encoder runs far slower than the show), the others VP9.
    const [offered, codec] = await page.evaluate(() => [demoPage.codecsOffered, demoPage.saveCodec]);
    assert.equal(codec, isFirefox ? 'VP8' : 'VP9', `the browser offers ${offered.join(', ')}`);
    assert.equal(await page.$eval('#save', (e) => e.hidden), false);

    // A first save cancelled on the way leaves the page ready for the next.
    await page.evaluate((from, to) => { demoPage.saveVideo(from, to); }, 0, 100);
    await page.waitForFunction(() => document.getElementById('saved').value > 0, {timeout: 30000, polling: 50});
    assert.deepEqual(await page.evaluate(() => [document.getElementById('saving').hidden, document.getElementById('save').hidden]),
                     [false, true], 'the progress and Cancel stand in the button\'s place');
    await page.click('#cancel');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('saving').hidden, document.getElementById('save').hidden,
                                                 document.getElementById('status').textContent, window.downloads.length]),
                     [true, false, 'Saving the video was cancelled.', 0]);

    // The range, drawn on the timeline with Shift held, ends on whole tenths near where it was drawn.
    const track = await page.$eval('#track', (e) => { const b = e.getBoundingClientRect(); return [b.left, b.width, b.top + b.height / 2]; });
    const length = await page.evaluate(() => demoPage.outline.length);
    const x = (t) => track[0] + track[1] * t / length;
    const band = () => page.$eval('#range', (e) => (e.hidden ? null : [e.getBoundingClientRect().left, e.getBoundingClientRect().width]));
    await page.keyboard.down('Shift');
    // A drag the browser cancels leaves no range.
    await page.mouse.move(x(100), track[2]);
    await page.mouse.down();
    await page.mouse.move(x(120), track[2], {steps: 2});
    await page.$eval('#track', (e) => e.dispatchEvent(new PointerEvent('pointercancel', {bubbles: true})));
    await page.mouse.up();
    assert.deepEqual([await band(), await page.evaluate(() => demoPage.range)], [null, null], 'a cancelled drag');
    await page.mouse.move(x(kAbout[1]), track[2]);
    await page.mouse.down();
    await page.mouse.move(x(kAbout[0]), track[2], {steps: 4});
    // The band follows the pointer while it draws, where the range lies on the track.
    const drawn = await band();
    assert.ok(drawn && Math.abs(drawn[0] - x(kAbout[0])) < 3 && Math.abs(drawn[1] - (x(kAbout[1]) - x(kAbout[0]))) < 3,
              `the band is at ${drawn} while drawn from ${x(kAbout[1])} to ${x(kAbout[0])}`);
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const range = await page.evaluate(() => demoPage.range);
    assert.ok(range && kAbout.every((t, i) => Math.abs([range.from, range.to][i] - t) < 1), `the range is ${JSON.stringify(range)}`);
    assert.ok([range.from, range.to].every((t) => Math.abs(10 * t - Math.round(10 * t)) < 1e-9), JSON.stringify(range));
    const [kFrom, kTo] = [range.from, range.to];
    assert.equal(await page.$eval('#save', (e) => e.textContent), `Save 2:${(kFrom - 120).toFixed(1)}–2:${(kTo - 120).toFixed(1)}`);
    assert.equal(await page.evaluate(() => demoPage.state), 'ready', 'a range is no seek');

    // The native raw recording from the range's start (a PATH without ffmpeg makes it write .y4m and
    // .wav as they are), and the native snapshot at it.
    mkdirSync(join(dir, 'nobin'));
    const native = spawnSync(join(buildDir, 'afterglow'), ['--headless', '--seek', String(kFrom), '--rate', String(kRate),
      '--record', join(dir, 'native.mkv')], {cwd: buildDir, env: {...process.env, PATH: join(dir, 'nobin')}, timeout: 120000});
    assert.equal(native.status, 75, String(native.stderr));
    assert.equal(runNative(['--headless', '--snap', String(kFrom), '--snap-dir', dir]).status, 75);
    const snapshot = pngRgb(join(dir, `snap-${kFrom.toFixed(3)}.png`));

    // Saved by the button, which saves the range.
    const saved = await page.evaluate(async () => {
      const done = new Promise((resolve) => {
        const wait = () => (demoPage.saved ? resolve(demoPage.saved.blob) : setTimeout(wait, 50));
        wait();
      });
      document.getElementById('save').click();
      const blob = await done;
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return {file: btoa(text), downloads: window.downloads, speed: demoPage.saved.speed, inHand: demoPage.saved.inHand};
    });
    assert.deepEqual(saved.downloads, ['afterglow.webm']);
    // The show waited for the picture encoder: it never held more than a few frames.
    assert.ok(saved.inHand <= 9, `the encoder held ${saved.inHand} frames`);
    const webm = join(dir, 'saved.webm');
    writeFileSync(webm, Buffer.from(saved.file, 'base64'));

    const streams = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', webm]).toString()).streams;
    // The colours as the file says them: limited range, by the matrix the pictures were made with.
    assert.deepEqual(streams.map((s) => [s.codec_name, s.width, s.height, s.sample_rate, s.channels, s.color_range, s.color_space]),
                     [[codec.toLowerCase(), 640, 400, undefined, undefined, 'tv', codec === 'VP8' ? 'smpte170m' : 'bt709'],
                      ['opus', undefined, undefined, String(kRate), 2, undefined, undefined]]);

    // The pictures: every frame of the range, against the native frames of the same times.
    const frames = Math.round((kTo - kFrom) * kFps);
    // The file's frames have each pixel doubled both ways: each 2x2 block, averaged, is the show's pixel.
    const mine = ffmpeg(['-i', webm, '-map', '0:v', '-vf', 'scale=w=320:h=200:flags=area+full_chroma_int+accurate_rnd,format=rgb24',
                         '-f', 'rawvideo', '-']);
    const theirs = ffmpeg(['-i', join(dir, 'native.mkv.y4m'), '-frames:v', String(frames), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
    assert.equal(mine.length, frames * kFrameBytes);
    assert.equal(theirs.length, frames * kFrameBytes);
    let worst = Infinity;
    for (let f = 0; f < frames; ++f) {
      const at = f * kFrameBytes;
      worst = Math.min(worst, psnr(mine.subarray(at, at + kFrameBytes), theirs.subarray(at, at + kFrameBytes)));
    }
    assert.ok(worst >= 40, `the worst frame's PSNR is ${worst.toFixed(1)} dB`);
    // The first picture is the native snapshot of the range's start.
    const first = psnr(mine.subarray(0, kFrameBytes), snapshot);
    assert.ok(first >= 40, `the first frame against the snapshot at ${kFrom}: ${first.toFixed(1)} dB`);
    const whole = psnr(mine, theirs);
    // No shift of the colours as a whole (one level of luma off still passes 40 dB).
    let bias = 0;
    for (let i = 0; i < mine.length; ++i) bias += mine[i] - theirs[i];
    bias /= mine.length;
    assert.ok(Math.abs(bias) < 0.4, `the pictures are ${bias.toFixed(2)} levels off on average`);

    // The sound: the range's, in step with the pictures. The native recording's sound starts one
    // refresh before its first picture (the picture at T comes at the first refresh), the saved
    // file's at T with its first picture: so the native sound is one refresh behind, to a millisecond.
    const pcm = (buffer) => new Int16Array(buffer.buffer, buffer.byteOffset, buffer.length >> 1);
    const heard = pcm(ffmpeg(['-i', webm, '-map', '0:a', '-f', 's16le', '-ac', '2', '-ar', String(kRate), '-']));
    const native16 = pcm(ffmpeg(['-i', join(dir, 'native.mkv.wav'), '-t', String(kTo - kFrom), '-f', 's16le', '-']));
    assert.ok(Math.abs(heard.length / 2 - (kTo - kFrom) * kRate) < kRate / 50, `${heard.length / 2} sound frames`);
    const {r, shift} = correlation(heard, native16, 1000);
    assert.ok(r > 0.95, `the sound correlates by ${r.toFixed(3)}`);
    assert.ok(Math.abs(shift - kRate / kFps) <= kRate / 1000, `the sound is ${shift} frames off the native recording's`);
    assert.deepEqual(problems, []);
    console.log(`saved ${kFrom}-${kTo} (${(kTo - kFrom).toFixed(1)} s, ${codec}): ${saved.speed.toFixed(1)}x real time; PSNR ${whole.toFixed(1)} dB (worst frame ${worst.toFixed(1)}); ` +
                `sound r=${r.toFixed(4)} at ${shift} frames`);
  } finally {
    removeDir(dir);
  }
});
