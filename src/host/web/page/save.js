'use strict';
// Save video, the program's thread's side: a run of the show on the virtual clock from a range's
// start (a seek, unseen and unheard up to it) whose every refresh and sound go to the browser's
// own encoders (WebCodecs: VP9 or VP8 picture, Opus sound) and into a WebM file (webm-muxer, bundled
// into the site); the page gets progress and, at the end, the file. The show is held while the
// encoders have more than a few frames in hand, so memory stays small however long the range.
var DemoSave = (() => {
  const kRate = 48000;          // Opus's own rate: the kit mixes at it, nothing is resampled
  const kInHand = 8;            // frames the picture encoder may hold before the show waits
  const kKeyEvery = 140;        // frames between two key frames (2 s at 70 Hz)
  const kAudioBlock = 4800;     // sound frames of one AudioData (0.1 s)
  const kReportEvery = 100;     // ms between two progress reports
  const W = 320, H = 200;
  // The file's frames are the pictures with each pixel doubled both ways: the encoders keep colour
  // at half the resolution (4:2:0), which on the show's own pixels would smear every coloured edge;
  // on the doubled ones each colour sample covers one pixel of the show. The colours go to the
  // encoder as limited-range YUV made here, and are tagged so: browsers that convert RGB
  // themselves differ (Firefox converts by BT.601 and tags the stream BT.709).
  const kScale = 2, FW = W * kScale, FH = H * kScale;
  // A colour matrix: its red and blue weights, and the tag the file gets.
  const kBt709 = {kr: 0.2126, kb: 0.0722, tag: {primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false}};
  const kBt601 = {kr: 0.299, kb: 0.114, tag: {primaries: 'smpte170m', transfer: 'smpte170m', matrix: 'smpte170m', fullRange: false}};
  // The picture codecs the file may have, the one used first that the browser offers: measured
  // (bench/save_video.mjs encoders), chromium's VP9 encodes the show about 1.9 times as fast as it
  // plays, Firefox's 0.05 times, while Firefox's VP8 (realtime) runs at 1.9 times; so Firefox
  // writes VP8, the others VP9, the smaller file.
  // VP9 carries its colours in the stream; VP8 only in the file's header, which players (ffmpeg
  // among them) pass over, taking such a picture as BT.601: so VP8 gets BT.601.
  const kCodecs = {VP9: {codec: 'vp09.00.10.08', muxer: 'V_VP9', colour: kBt709},
                   VP8: {codec: 'vp8', muxer: 'V_VP8', colour: kBt601}};
  const kPreferred = /\bFirefox\//.test(navigator.userAgent) ? ['VP8', 'VP9'] : ['VP9', 'VP8'];
  // The codec a save uses of those offered (offered()), or null: then there is no Save video.
  const choose = (offered) => (offered.includes('Opus') && kPreferred.find((name) => offered.includes(name))) || null;

  // The codecs this browser's encoders offer, as the page says them.
  async function offered() {
    const video = [['VP9', 'vp09.00.10.08'], ['AV1', 'av01.0.04M.08'], ['VP8', 'vp8']];
    const out = [];
    if (typeof VideoEncoder !== 'undefined') {
      for (const [name, codec] of video) {
        const {supported} = await VideoEncoder.isConfigSupported({codec, width: FW, height: FH}).catch(() => ({}));
        if (supported) out.push(name);
      }
    }
    if (typeof AudioEncoder !== 'undefined') {
      const {supported} = await AudioEncoder.isConfigSupported({codec: 'opus', sampleRate: kRate, numberOfChannels: 2})
        .catch(() => ({}));
      if (supported) out.push('Opus');
    }
    return out;
  }

  // 320x200 RGBA to FWxFH I420 (limited range, by the colour matrix {kr, kb}), each pixel a 2x2 block.
  function toYuv(rgba, out, {kr, kb}) {
    const kg = 1 - kr - kb, cb = 0.5 / (1 - kb), cr = 0.5 / (1 - kr);
    const yPlane = out, uPlane = out.subarray(FW * FH), vPlane = out.subarray(FW * FH * 5 / 4);
    for (let y = 0, i = 0; y < H; ++y) {
      const top = 2 * y * FW, chroma = y * W;
      for (let x = 0; x < W; ++x, i += 4) {
        const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        const l = kr * r + kg * g + kb * b;
        const luma = Math.round(16 + (219 / 255) * l);
        yPlane[top + 2 * x] = yPlane[top + 2 * x + 1] = yPlane[top + FW + 2 * x] = yPlane[top + FW + 2 * x + 1] = luma;
        uPlane[chroma + x] = Math.round(128 + (224 / 255) * cb * (b - l));
        vPlane[chroma + x] = Math.round(128 + (224 / 255) * cr * (r - l));
      }
    }
  }

  class Saver {
    // from, to: the range in show seconds; fps: the show's refresh rate; post(message, transfer).
    // codec: one of kCodecs' names (choose()).
    constructor({from, to, fps, codec}, post) {
      this.post = post;
      this.fps = fps;
      this.frames = Math.max(1, Math.round((to - from) * fps));  // pictures the file gets
      this.soundFrames = Math.round(this.frames * kRate / fps);
      this.skipFrames = Math.round(from * kRate);   // the sound before the range, dropped
      this.mixed = 0;      // sound frames the kit wrote
      this.soundTaken = 0; // sound frames gone to the encoder
      this.pictures = 0;   // pictures gone to the encoder
      this.inHand = 0;     // the most frames the picture encoder held
      this.done = false;
      this.failed = false;
      this.reportedAt = 0;
      this.block = new Float32Array(2 * kAudioBlock);
      this.blockFrames = 0;
      const fail = (e) => this.fail(e);
      this.muxer = new WebMMuxer.Muxer({
        target: new WebMMuxer.ArrayBufferTarget(),
        video: {codec: kCodecs[codec].muxer, width: FW, height: FH, frameRate: fps},
        audio: {codec: 'A_OPUS', sampleRate: kRate, numberOfChannels: 2},
        firstTimestampBehavior: 'offset',
      });
      this.colour = kCodecs[codec].colour;
      // The file says the colours the pictures were made with, whatever the encoder's description
      // says (Firefox's VP8 says BT.709, or nothing).
      const described = (meta) => (meta && meta.decoderConfig
        ? {...meta, decoderConfig: {...meta.decoderConfig, colorSpace: this.colour.tag}} : meta);
      this.video = new VideoEncoder({output: (chunk, meta) => this.muxer.addVideoChunk(chunk, described(meta)), error: fail});
      this.yuv = new Uint8Array(FW * FH * 3 / 2);
      this.video.configure({codec: kCodecs[codec].codec, width: FW, height: FH, bitrate: 8000000, framerate: fps,
                            latencyMode: 'realtime'});
      this.audio = new AudioEncoder({output: (chunk, meta) => this.muxer.addAudioChunk(chunk, meta), error: fail});
      this.audio.configure({codec: 'opus', sampleRate: kRate, numberOfChannels: 2, bitrate: 192000});
    }

    rate() { return kRate; }

    // The show waits while this is true (the encoders catch up, or the file is being finished).
    busy() { return this.done || this.video.encodeQueueSize > kInHand; }

    // rgba: a function giving the picture's bytes (in the program's memory until the next one).
    picture(rgba) {
      if (this.done) return;
      toYuv(rgba(), this.yuv, this.colour);
      const frame = new VideoFrame(this.yuv, {format: 'I420', codedWidth: FW, codedHeight: FH, colorSpace: this.colour.tag,
        timestamp: Math.round(this.pictures * 1e6 / this.fps), duration: Math.round(1e6 / this.fps)});
      this.video.encode(frame, {keyFrame: this.pictures % kKeyEvery === 0});
      this.inHand = Math.max(this.inHand, this.video.encodeQueueSize);
      frame.close();
      ++this.pictures;
      this.report();
      if (this.pictures >= this.frames) this.finish();
    }

    // Interleaved 16-bit stereo as the kit mixes it, after what it wrote before.
    sound(samples, frames) {
      const first = Math.max(0, this.skipFrames - this.mixed);
      this.mixed += frames;
      for (let i = first; i < frames && this.soundTaken + this.blockFrames < this.soundFrames; ++i) {
        this.block[2 * this.blockFrames] = samples[2 * i] / 32768;
        this.block[2 * this.blockFrames + 1] = samples[2 * i + 1] / 32768;
        if (++this.blockFrames === kAudioBlock) this.sendSound();
      }
    }

    sendSound() {
      if (!this.blockFrames || this.failed) return;
      const data = new AudioData({format: 'f32', sampleRate: kRate, numberOfChannels: 2, numberOfFrames: this.blockFrames,
        timestamp: Math.round(this.soundTaken * 1e6 / kRate), data: this.block.slice(0, 2 * this.blockFrames)});
      this.audio.encode(data);
      data.close();
      this.soundTaken += this.blockFrames;
      this.blockFrames = 0;
    }

    report() {
      const now = performance.now();
      if (now - this.reportedAt < kReportEvery) return;
      this.reportedAt = now;
      this.post({type: 'saving', done: this.pictures / this.frames});
    }

    // The last picture is in: the sound up to the range's end (the kit has mixed it ahead), the
    // encoders emptied, the file finished and handed to the page.
    async finish() {
      this.done = true;
      try {
        this.sendSound();
        await Promise.all([this.video.flush(), this.audio.flush()]);
        this.video.close();
        this.audio.close();
        this.muxer.finalize();
        const {buffer} = this.muxer.target;
        this.post({type: 'saved', file: buffer, seconds: this.frames / this.fps, sound: this.soundTaken / kRate,
                   inHand: this.inHand}, [buffer]);
      } catch (e) {
        this.fail(e);
      }
    }

    fail(e) {
      if (this.failed) return;
      this.failed = this.done = true;
      this.post({type: 'saveFailed', what: String(e && e.message ? e.message : e)});
    }
  }

  return {Saver, offered, choose, kRate};
})();
