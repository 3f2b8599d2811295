'use strict';
// The show's sound through WebAudio: the kit's pieces are gathered into blocks and handed to a
// queue on the audio thread (worklet.js), which plays them back to back. A stall of the page's
// thread shorter than what the queue holds is never heard. The queue reports which stream frame
// it plays at which context frame; with the context's output timestamp that gives the stream
// frame being heard, the clock the show is paced by.
var DemoSound = (() => {
  const kBlock = 4096;     // frames the page gathers before it hands them over (about 85 ms)
  const kKeep = 2;         // seconds of past reports kept
  const kGiveUp = 1000;    // ms a halted context gets to run again before the sound counts as gone
  const kWake = 3000;      // ms a new context gets to start (a sound server may take a moment)
  const kRestamp = 250;    // ms between two readings of the output's timing
  // Firefox, asked for its output's timing (the timestamp or the latency) from the page's thread,
  // now and then locks the page up for good (seen with a fresh context right after a failed load,
  // about one play in six, never without those calls); there the page does without them.
  const kAskOutput = !/\bFirefox\//.test(navigator.userAgent);
  const kWorklet = document.body.dataset.worklet || 'worklet.js';

  class SoundQueue {
    constructor(context, node) {
      this.context = context;
      this.node = node;
      this.rate = context.sampleRate;
      this.block = new Float32Array(2 * kBlock);
      this.blockFrames = 0;
      this.endFrame = 0;     // stream frames written so far
      this.skipFrames = 0;   // frames before a seek time: mixed by the kit, never played
      this.reports = [];     // {played, at, queued, gaps, paused}, oldest first
      this.gaps = 0;         // render quanta the queue ran dry in while the show went on
      this.paused = false;
      this.haltedSince = null;
      this.stamp = null;     // the output's timing: context time heard at a performance time
      this.stampedAt = 0;
      node.port.onmessage = (e) => this.take(e.data);
      node.connect(context.destination);
    }

    take(report) {
      this.reports.push(report);
      this.gaps = report.gaps;
      const old = report.at - kKeep * this.rate;
      while (this.reports.length > 1 && this.reports[1].at < old) this.reports.shift();
    }

    // Context time being heard now: the output timestamp, carried forward to this moment, read
    // afresh every kRestamp ms (the show asks many times a picture). Where the output's timing
    // cannot be asked, the context's own time stands in, less its base latency.
    heardContextTime() {
      const now = performance.now();
      if (!kAskOutput) return this.context.currentTime - (this.context.baseLatency || 0);
      if (!this.stamp || now - this.stampedAt >= kRestamp) {
        this.stampedAt = now;
        const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
        const latency = () => this.context.outputLatency || this.context.baseLatency || 0;
        this.stamp = stamp && stamp.contextTime > 0 ? stamp
                                                    : {contextTime: this.context.currentTime - latency(), performanceTime: now};
      }
      return this.stamp.contextTime + Math.max(0, now - this.stamp.performanceTime) / 1000;
    }

    // The stream is heard from `seconds` on (a seek): what comes before is dropped.
    skipTo(seconds) { this.skipFrames = Math.round(seconds * this.rate); }

    // Interleaved 16-bit stereo, after what was written before.
    write(samples, frames) {
      const skipped = Math.min(frames, Math.max(0, this.skipFrames - this.endFrame));
      for (let i = skipped; i < frames;) {
        const n = Math.min(frames - i, kBlock - this.blockFrames);
        const out = this.block, o = 2 * this.blockFrames;
        for (let s = 2 * i, e = 2 * (i + n), d = o; s < e; ++s, ++d) out[d] = samples[s] / 32768;
        this.blockFrames += n;
        i += n;
        if (this.blockFrames === kBlock) this.send();
      }
      this.endFrame += frames;
    }

    // Hands the gathered frames to the audio thread (the page calls it once the kit wrote its lead).
    send() {
      if (!this.blockFrames) return;
      const samples = this.block.slice(0, 2 * this.blockFrames);
      this.node.port.postMessage({samples}, [samples.buffer]);
      this.blockFrames = 0;
    }

    // The stream frame heard now: from the latest report before it, as far as the queue held.
    heardFrame() {
      const at = this.heardContextTime() * this.rate;
      let r = null;
      for (let i = this.reports.length - 1; i >= 0; --i) {
        if (this.reports[i].at <= at) {
          r = this.reports[i];
          break;
        }
      }
      if (!r) return this.skipFrames;
      if (r.paused) return this.skipFrames + r.played;
      return this.skipFrames + r.played + Math.min(Math.floor(at - r.at), r.queued - r.played);
    }

    setPaused(paused) {
      this.paused = paused;
      this.node.port.postMessage({paused});
    }

    // The end of the stream: what is queued plays out (drain) or stops at once.
    close(drain) {
      if (drain) this.send();
      this.node.port.postMessage({end: drain ? 'drain' : 'cut'});
      this.node.port.onmessage = null;  // the queue closes its end once it is done
      if (!drain) this.node.disconnect();
    }

    // True once the context has not been running for a while although asked to resume.
    stopped() {
      if (this.context.state === 'closed') return true;
      if (this.context.state === 'running') {
        this.haltedSince = null;
        return false;
      }
      if (!this.haltedSince) {
        this.haltedSince = performance.now();
        this.context.resume().catch(() => {});
      }
      return performance.now() - this.haltedSince > kGiveUp;
    }

    heardSeconds() { return this.heardFrame() / this.rate; }
    queuedSeconds() { return this.endFrame / this.rate; }
  }

  // The queue's code is added to a context once.
  const loaded = new WeakMap();

  // A running AudioContext with the queue on it, or null (with the reason) when the browser has
  // no sound for the page.
  async function open(context) {
    try {
      if (context.state !== 'running') await Promise.race([context.resume(), new Promise((r) => setTimeout(r, kWake))]);
      if (context.state !== 'running') return {queue: null, reason: `sound is ${context.state}`};
      if (!context.audioWorklet) return {queue: null, reason: 'the browser has no AudioWorklet'};
      if (!loaded.has(context)) loaded.set(context, context.audioWorklet.addModule(kWorklet));
      await loaded.get(context);
      // A context that does not move has no output behind it.
      const start = context.currentTime;
      await new Promise((r) => setTimeout(r, 150));
      if (context.currentTime === start) return {queue: null, reason: 'the sound output does not run'};
      const node = new AudioWorkletNode(context, 'demo-queue', {numberOfInputs: 0, outputChannelCount: [2]});
      return {queue: new SoundQueue(context, node), reason: ''};
    } catch (e) {
      return {queue: null, reason: String(e.message || e)};
    }
  }

  return {SoundQueue, open};
})();
