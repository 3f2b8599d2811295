'use strict';
// What the listener hears, reckoned from the sound queue's reports (worklet.js): which stream
// frame it played at which context frame. The page and the program's thread each keep one, each
// fed the same reports; given the context time being heard now, it gives the stream frame heard.
var DemoHeard = (() => {
  const kKeep = 2;  // seconds of past reports kept

  class Reckoning {
    constructor(rate) {
      this.rate = rate;
      this.reports = [];    // {played, at, queued, gaps, paused}, oldest first
      this.gaps = 0;        // render quanta the queue ran dry in while the show went on
      this.skipFrames = 0;  // frames before a seek time: mixed by the kit, never played
    }

    take(report) {
      this.reports.push(report);
      this.gaps = report.gaps;
      const old = report.at - kKeep * this.rate;
      while (this.reports.length > 1 && this.reports[1].at < old) this.reports.shift();
    }

    // The stream frame heard at context time `seconds`: from the latest report before it, as far
    // as the queue held.
    frameAt(seconds) {
      const at = seconds * this.rate;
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
  }

  return {Reckoning};
})();
