'use strict';
// Save video, the program's thread's side: a run of the show on the virtual clock from a range's
// start (a seek, unseen and unheard up to it) whose every refresh and sound go to the browser's
// own encoders (WebCodecs: VP9 picture, Opus sound) and into a WebM file (webm-muxer, bundled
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
  // encoder as BT.709 limited-range YUV made here, and are tagged so: browsers that convert RGB
  // themselves differ (Firefox converts by BT.601 and tags the stream BT.709).
  const kScale = 2, FW = W * kScale, FH = H * kScale;
  const kColour = {primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false};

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

  // 320x200 RGBA to FWxFH I420 (BT.709, limited range), each pixel a 2x2 block.
  function toYuv(rgba, out) {
    const yPlane = out, uPlane = out.subarray(FW * FH), vPlane = out.subarray(FW * FH * 5 / 4);
    for (let y = 0, i = 0; y < H; ++y) {
      const top = 2 * y * FW, chroma = y * W;
      for (let x = 0; x < W; ++x, i += 4) {
        const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        const luma = Math.round(16 + (219 / 255) * (0.2126 * r + 0.7152 * g + 0.0722 * b));
        yPlane[top + 2 * x] = yPlane[top + 2 * x + 1] = yPlane[top + FW + 2 * x] = yPlane[top + FW + 2 * x + 1] = luma;
        uPlane[chroma + x] = Math.round(128 + (224 / 255) * (-0.114572 * r - 0.385428 * g + 0.5 * b));
        vPlane[chroma + x] = Math.round(128 + (224 / 255) * (0.5 * r - 0.454153 * g - 0.045847 * b));
      }
    }
  }

  class Saver {
    // from, to: the range in show seconds; fps: the show's refresh rate; post(message, transfer).
    constructor({from, to, fps}, post) {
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
        video: {codec: 'V_VP9', width: FW, height: FH, frameRate: fps},
        audio: {codec: 'A_OPUS', sampleRate: kRate, numberOfChannels: 2},
        firstTimestampBehavior: 'offset',
      });
      this.video = new VideoEncoder({output: (chunk, meta) => this.muxer.addVideoChunk(chunk, meta), error: fail});
      this.yuv = new Uint8Array(FW * FH * 3 / 2);
      this.video.configure({codec: 'vp09.00.10.08', width: FW, height: FH, bitrate: 8000000, framerate: fps,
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
      toYuv(rgba(), this.yuv);
      const frame = new VideoFrame(this.yuv, {format: 'I420', codedWidth: FW, codedHeight: FH, colorSpace: kColour,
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

  return {Saver, offered, kRate};
})();
