'use strict';
// The sound queue on the audio thread: blocks of the show's stream come in from the program's
// thread (through the port the page hands over) and are played one after the other, so a busy
// thread never leaves the output without sound while the queue holds some. It tells the page and
// the program's thread which stream frame it plays at which context frame, so both can read back
// what the listener hears. Paused, it plays silence and keeps its place in the stream.
// Render quanta between reports while playing (about 85 ms at 48 kHz): the page carries the
// heard frame forward from the latest report, so reports are needed only where the stream and
// the context's frames part (a gap, a pause), and at those moments one goes at once.
const kReportQuanta = 32;

class SoundQueue extends AudioWorkletProcessor {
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
    this.dry = false;      // the latest quantum ran out of frames
    this.feed = null;      // the program's thread's port
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(message) {
    if (message.feed) {
      this.feed = message.feed;
      this.feed.onmessage = (e) => this.take(e.data);
    } else if (message.samples) {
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

  // `at`: the context frame at which `played` stream frames have been played.
  report(at = currentFrame) {
    const report = {played: this.played, at, queued: this.queued, gaps: this.gaps, paused: this.paused};
    this.port.postMessage(report);
    if (this.feed) this.feed.postMessage(report);
  }

  process(inputs, outputs) {
    if (this.ending && !this.blocks.length) {
      this.port.close();
      if (this.feed) this.feed.close();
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
      const dry = done < frames;
      if (dry && this.played + done > 0 && !this.ending) ++this.gaps;
      this.played += done;
      if (dry !== this.dry) {
        this.dry = dry;
        this.quanta = 0;
        this.report(currentFrame + frames);
      }
    }
    left.fill(0, done);
    right.fill(0, done);
    if (++this.quanta % kReportQuanta === 0 && !this.paused) this.report(currentFrame + frames);
    return true;
  }
}

registerProcessor('afterglow-queue', SoundQueue);
