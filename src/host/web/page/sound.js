'use strict';
// The show's sound through WebAudio. Each piece the kit mixes becomes an AudioBuffer that starts
// on the context's timeline right where the one before ends (or a moment from now when the queue
// ran dry). The schedule is kept, so the stream frame being heard can be read back from the
// context's output timestamp: that is the clock the show is paced by.
var DemoSound = (() => {
  const kRestart = 0.03;   // seconds from now at which a dry queue starts again
  const kKeep = 2;         // seconds of past schedule kept
  const kGiveUp = 1000;    // ms a halted context gets to run again before the sound counts as gone

  class SoundQueue {
    constructor(context) {
      this.context = context;
      this.rate = context.sampleRate;
      this.pieces = [];      // {frame, when, frames}, in stream order
      this.endFrame = 0;     // stream frames queued so far
      this.endTime = 0;      // context time at which the queued stream ends
      this.gaps = 0;         // times the queue ran dry while the show went on
      this.haltedSince = null;
    }

    // Context time being heard now: the output timestamp, carried forward to this moment.
    heardContextTime() {
      const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
      if (stamp && stamp.contextTime > 0)
        return stamp.contextTime + Math.max(0, performance.now() - stamp.performanceTime) / 1000;
      return this.context.currentTime - (this.context.outputLatency || this.context.baseLatency || 0);
    }

    // Interleaved 16-bit stereo.
    write(samples, frames) {
      if (this.context.state === 'closed') return;
      const buffer = this.context.createBuffer(2, frames, this.rate);
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      for (let i = 0; i < frames; ++i) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      const node = this.context.createBufferSource();
      node.buffer = buffer;
      node.connect(this.context.destination);
      let when = this.endTime;
      const earliest = this.context.currentTime + kRestart;
      if (when < earliest) {
        if (this.pieces.length) ++this.gaps;
        when = Math.ceil(earliest * this.rate) / this.rate;  // on a frame of the context
      }
      node.start(when);
      this.pieces.push({frame: this.endFrame, when, frames});
      this.endFrame += frames;
      this.endTime = when + frames / this.rate;
      while (this.pieces.length > 1 && this.pieces[1].when < this.context.currentTime - kKeep) this.pieces.shift();
    }

    // The stream frame heard now. In a gap of the schedule it stays at the end of what was heard.
    heardFrame() {
      const t = this.heardContextTime();
      let p = null;
      for (let i = this.pieces.length - 1; i >= 0; --i) {
        if (this.pieces[i].when <= t) {
          p = this.pieces[i];
          break;
        }
      }
      if (!p) return this.pieces.length ? this.pieces[0].frame : 0;
      return Math.min(p.frame + p.frames, p.frame + Math.floor((t - p.when) * this.rate));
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

  // A running AudioContext, or null (with the reason) when the browser has no sound for the page.
  async function open(context) {
    try {
      if (context.state !== 'running') await Promise.race([context.resume(), new Promise((r) => setTimeout(r, 1000))]);
      if (context.state !== 'running') return {queue: null, reason: `sound is ${context.state}`};
      // A context that does not move has no output behind it.
      const start = context.currentTime;
      await new Promise((r) => setTimeout(r, 150));
      if (context.currentTime === start) return {queue: null, reason: 'the sound output does not run'};
      return {queue: new SoundQueue(context), reason: ''};
    } catch (e) {
      return {queue: null, reason: String(e)};
    }
  }

  return {SoundQueue, open};
})();
