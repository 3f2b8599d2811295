'use strict';
// The show's sound through WebAudio, the page's side: the context and the queue on its audio
// thread (worklet.js), which the program's thread feeds directly (program.js) and which plays the
// blocks back to back (or, without an AudioWorklet, buffers scheduled on the context: buffers.js).
// The queue reports which stream frame it plays at which context frame;
// with the context's output timestamp that gives the stream frame being heard, the clock the show
// is paced by. The page hands that timestamp to the program's thread, which has no context.
var DemoSound = (() => {
  const kGiveUp = 1000;    // ms a halted context gets to run again before the sound counts as gone
  const kWake = 3000;      // ms a new context gets to start (a sound server may take a moment)
  // Firefox's output timestamp is not asked for (asked from the page's thread every 250 ms it now
  // and then locked the page up); there the heard time is the context's time less its output
  // latency, which Firefox gives as 0 until its stream runs and then as one value it keeps.
  const kAskOutput = !/\bFirefox\//.test(navigator.userAgent);
  const kLatencyEvery = 1000;  // ms between two readings of the output latency
  const kMostLatency = 0.5;    // s: a larger (or a negative, or no number) reading is not believed
  const kWorklet = document.body.dataset.worklet || 'worklet.js';

  class SoundOutput {
    constructor(context, node) {
      this.context = context;
      this.node = node;
      this.rate = context.sampleRate;
      this.heard = new DemoHeard.Reckoning(this.rate);
      this.paused = false;
      this.haltedSince = null;
      this.outputLatency = null;  // seconds, as read last (latency())
      this.latencyReadAt = -Infinity;
      node.port.onmessage = (e) => this.heard.take(e.data);
      // The viewer's volume, after the queue: what the show's clock reckons with is the stream itself.
      this.volume = new GainNode(context);
      node.connect(this.volume).connect(context.destination);
    }

    // gain: 0 (muted) to 1 (the stream as it is); a change glides over 20 ms (unheard) to exactly
    // the gain asked for.
    setVolume(gain) {
      const now = this.context.currentTime, param = this.volume.gain;
      param.cancelScheduledValues(now);
      param.setValueAtTime(param.value, now);
      param.linearRampToValueAtTime(gain, now + 0.02);
    }

    get gaps() { return this.heard.gaps; }

    // A port for the program's thread: it feeds the queue through it and gets the queue's reports.
    feedPort() {
      const channel = new MessageChannel();
      this.node.port.postMessage({feed: channel.port1}, [channel.port1]);
      return channel.port2;
    }

    // Context time being heard now: the output timestamp carried forward to this moment. Where the
    // output's timing cannot be asked, the context's own time stands in, less its base latency.
    // (The page asks only a few times a second: for the program's thread and for tests.)
    heardContextTime() {
      const now = performance.now();
      if (!kAskOutput) return this.context.currentTime - this.latency(now);
      const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
      if (!stamp || !(stamp.contextTime > 0)) return this.context.currentTime - this.latency(now);
      return stamp.contextTime + Math.max(0, now - stamp.performanceTime) / 1000;
    }

    // The output's latency in seconds: read once a second at most, never waited for; a reading
    // that is no number, negative or beyond kMostLatency keeps the one before (at first the base
    // latency, or 0).
    latency(now) {
      if (!(now - this.latencyReadAt < kLatencyEvery)) {
        this.latencyReadAt = now;
        this.outputLatency = believable(this.context.outputLatency) ??
                             this.outputLatency ?? believable(this.context.baseLatency) ?? 0;
      }
      return this.outputLatency;
    }

    // The output's timing for the program's thread, which has no context: the context time heard
    // at a moment given in ms since the time origin of both (performance.timeOrigin + now).
    outputStamp() {
      return {contextTime: this.heardContextTime(), at: performance.timeOrigin + performance.now()};
    }

    // The stream is heard from `seconds` on (a seek): the program's thread drops what comes before.
    skipTo(seconds) { this.heard.skipFrames = Math.round(seconds * this.rate); }

    // The stream frame heard now.
    heardFrame() { return this.heard.frameAt(this.heardContextTime()); }

    setPaused(paused) {
      this.paused = paused;
      this.node.port.postMessage({paused});
    }

    // The end of the stream. A drain is the program's thread's to ask for, after its last block;
    // a cut stops the sound at once.
    close(drain) {
      if (!drain) this.node.port.postMessage({end: 'cut'});
      this.node.port.onmessage = null;  // the queue closes its end once it is done
      if (!drain) this.volume.disconnect();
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
  }

  // A latency reading as the page believes it (a positive one), or null.
  const believable = (s) => (typeof s === 'number' && s > 0 && s <= kMostLatency ? s : null);

  // The queue's code is added to a context once.
  const loaded = new WeakMap();

  // A running AudioContext with the queue on it, or null (with the reason) when the browser has
  // no sound for the page.
  async function open(context) {
    try {
      if (context.state !== 'running') await Promise.race([context.resume(), new Promise((r) => setTimeout(r, kWake))]);
      if (context.state !== 'running') return {queue: null, reason: `sound is ${context.state}`};
      // Without an AudioWorklet (no secure context) the blocks go out through scheduled buffers.
      const worklet = !!context.audioWorklet;
      if (worklet && !loaded.has(context)) loaded.set(context, context.audioWorklet.addModule(kWorklet));
      if (worklet) await loaded.get(context);
      // A context that does not move has no output behind it.
      const start = context.currentTime;
      await new Promise((r) => setTimeout(r, 150));
      if (context.currentTime === start) return {queue: null, reason: 'the sound output does not run'};
      const node = worklet ? new AudioWorkletNode(context, 'afterglow-queue', {numberOfInputs: 0, outputChannelCount: [2]})
                           : new DemoBuffers.BufferQueue(context);
      return {queue: new SoundOutput(context, node), reason: '', path: worklet ? 'worklet' : 'buffers'};
    } catch (e) {
      return {queue: null, reason: String(e.message || e)};
    }
  }

  return {SoundOutput, open};
})();
