'use strict';
// The sound queue where the browser gives no AudioWorklet (a page served over plain http to
// another machine is no secure context): the same blocks of the show's stream, each played by a
// buffer source scheduled on the AudioContext right after the one before, from the page's thread.
// It answers the same messages as the worklet's queue (worklet.js) and reports in the same words
// (which stream frame plays from which context frame), so the show is paced by what is heard in
// the same way. Blocks are scheduled as they come, about half a second ahead, so a stall of the
// page's thread shorter than that is not heard.
var DemoBuffers = (() => {
  const kStartAhead = 0.03;  // s after now at which a queue that ran dry starts again
  const kKeep = 1;           // s a played block is kept after its end (for a pause inside it)

  class BufferQueue {
    constructor(context) {
      this.context = context;
      this.rate = context.sampleRate;
      this.output = new GainNode(context);
      const channel = new MessageChannel();
      this.port = channel.port2;  // the page's end, as a worklet node's port
      this.own = channel.port1;
      this.own.onmessage = (e) => this.take(e.data);
      this.feed = null;           // the program's thread's port
      this.blocks = [];           // {samples, first (stream frame), frames, at (context frame), source}
      this.queued = 0;            // stream frames received
      this.nextAt = 0;            // the context frame at which the next block starts
      this.gaps = 0;              // times the queue ran dry once the stream had begun
      this.paused = false;
      this.ending = '';
    }

    connect(target) { return this.output.connect(target); }
    disconnect() { this.output.disconnect(); }

    take(message) {
      if (message.feed) {
        this.feed = message.feed;
        this.feed.onmessage = (e) => this.take(e.data);
      } else if (message.samples) {
        const frames = message.samples.length >> 1;
        const block = {samples: message.samples, first: this.queued, frames, at: 0, source: null};
        this.queued += frames;
        this.blocks.push(block);
        if (!this.paused) this.schedule(block, 0);
      } else if ('paused' in message) {
        this.setPaused(message.paused);
      } else if (message.end) {
        this.ending = message.end;
        if (message.end === 'cut') this.stopAll();
        this.closeWhenDone();
      }
    }

    now() { return Math.round(this.context.currentTime * this.rate); }

    // Plays `block` from its frame `from` on, right after what is scheduled (or soon, if that has
    // played out: a gap once the stream has begun), and says so.
    schedule(block, from) {
      const now = this.now();
      if (this.nextAt < now) {
        if (this.nextAt > 0) ++this.gaps;
        this.nextAt = now + Math.round(kStartAhead * this.rate);
      }
      const frames = block.frames - from;
      const buffer = new AudioBuffer({numberOfChannels: 2, length: frames, sampleRate: this.rate});
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1), s = block.samples;
      for (let i = 0, j = 2 * from; i < frames; ++i, j += 2) {
        left[i] = s[j];
        right[i] = s[j + 1];
      }
      const source = new AudioBufferSourceNode(this.context, {buffer});
      source.connect(this.output);
      source.start(this.nextAt / this.rate);
      block.source = source;
      block.at = this.nextAt - from;
      this.report(block.first + from, this.nextAt);
      this.nextAt += frames;
      this.forget(now);
    }

    // `played` stream frames have been played at context frame `at`.
    report(played, at) {
      const report = {played, at, queued: this.queued, gaps: this.gaps, paused: this.paused};
      this.own.postMessage(report);
      if (this.feed) this.feed.postMessage(report);
    }

    // The stream frame heard at context frame `at`.
    frameAt(at) {
      let frame = this.blocks.length ? this.blocks[0].first : this.queued;
      for (const b of this.blocks) if (b.source && b.at <= at) frame = b.first + Math.min(b.frames, at - b.at);
      return frame;
    }

    // Paused, nothing plays and the stream keeps its place; going on plays it from there.
    setPaused(paused) {
      if (paused === this.paused) return;
      this.paused = paused;
      if (paused) {
        const now = this.now(), frame = this.frameAt(now);
        this.stopAll();
        this.blocks = this.blocks.filter((b) => b.first + b.frames > frame);
        this.report(frame, now);
        this.resumeFrom = frame;
        return;
      }
      this.nextAt = 0;
      for (const b of this.blocks) this.schedule(b, Math.max(0, this.resumeFrom - b.first));
    }

    stopAll() {
      for (const b of this.blocks) {
        if (!b.source) continue;
        b.source.onended = null;
        b.source.stop();
        b.source.disconnect();
        b.source = null;
      }
      if (this.ending === 'cut') this.blocks = [];
    }

    // Blocks played out long enough ago are let go.
    forget(now) {
      while (this.blocks.length > 1 && this.blocks[0].source && this.blocks[0].at + this.blocks[0].frames < now - kKeep * this.rate)
        this.blocks.shift();
    }

    // The ports close once the last block has played (a drain), or at once (a cut).
    closeWhenDone() {
      const last = this.blocks.at(-1);
      const close = () => {
        this.own.close();
        if (this.feed) this.feed.close();
      };
      if (this.ending === 'cut' || !last || !last.source) close();
      else last.source.onended = close;
    }
  }

  return {BufferQueue};
})();
