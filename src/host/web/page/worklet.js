'use strict';
// The sound queue on the audio thread: blocks of the show's stream come in from the page and
// are played one after the other, so a busy page thread never leaves the output without sound
// while the queue holds some. It tells the page which stream frame it plays at which context
// frame, so the page can read back what the listener hears. Paused, it plays silence and keeps
// its place in the stream.
const kReportQuanta = 4;  // render quanta between reports while playing

class DemoQueue extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];      // Float32Array, interleaved stereo
    this.offset = 0;       // frames of blocks[0] already played
    this.queued = 0;       // stream frames received
    this.played = 0;       // stream frames played
    this.gaps = 0;         // quanta the queue ran dry in, once the stream had begun
    this.paused = false;
    this.ending = '';
    this.quanta = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(message) {
    if (message.samples) {
      this.blocks.push(message.samples);
      this.queued += message.samples.length >> 1;
    } else if ('paused' in message) {
      this.paused = message.paused;
      this.report();
    } else if (message.end) {
      // Cut at once, or (drain) once what is queued has been played.
      this.ending = message.end;
      if (message.end === 'cut') this.blocks = [];
    }
  }

  report() {
    this.port.postMessage({played: this.played, at: currentFrame, queued: this.queued, gaps: this.gaps, paused: this.paused});
  }

  process(inputs, outputs) {
    if (this.ending && !this.blocks.length) {
      this.port.close();
      return false;
    }
    const [left, right] = outputs[0];
    const frames = left.length;
    let done = 0;
    if (!this.paused) {
      while (done < frames && this.blocks.length) {
        const block = this.blocks[0];
        const n = Math.min(frames - done, (block.length >> 1) - this.offset);
        for (let i = 0, s = 2 * this.offset; i < n; ++i, s += 2) {
          left[done + i] = block[s];
          right[done + i] = block[s + 1];
        }
        done += n;
        this.offset += n;
        if (this.offset === block.length >> 1) {
          this.blocks.shift();
          this.offset = 0;
        }
      }
      if (done < frames && this.played + done > 0 && !this.ending) ++this.gaps;
      this.played += done;
    }
    left.fill(0, done);
    right.fill(0, done);
    if (++this.quanta % kReportQuanta === 0 && !this.paused) this.report();
    return true;
  }
}

registerProcessor('demo-queue', DemoQueue);
