#pragma once
// What the joiner is given: the chunks' frames one after another in IVF framing (a file header,
// then each frame's size and number before it), and with a sound part the sound beside them,
// ahead of each frame up to two seconds past it (as far as the show has made it). The joiner
// reads the input whose stream is behind in the part and waits for it when that has nothing: a
// picture that went ahead of its sound would wait for sound that comes only after it. Before the
// last two chunks all the sound goes, and its end, so that the joiner does not wait for sound past
// the show's end either; what the part holds never depends on when the pieces came.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/capture/child_process.h"
#include "host/capture/stream_cutter.h"

namespace host {

// The joiner's two inputs.
class JoinerInput {
 public:
  virtual ~JoinerInput() = default;
  virtual InputWrite picture(const std::uint8_t* data, std::size_t size) = 0;
  virtual InputWrite sound(const std::uint8_t* data, std::size_t size) = 0;
  virtual void soundEnds() = 0;
};

class JoinerFeed {
 public:
  // `sampleRate` 0: no sound goes to the joiner.
  JoinerFeed(int width, int height, int fps, int sampleRate);
  // Sound as the show makes it (16-bit stereo), from any thread.
  void takeSound(const std::int16_t* samples, std::size_t frames);
  // A chunk's frames, each after the sound that goes ahead of it; with `allSound` (one of the last
  // two chunks) all the sound goes first, and its end. Stops at the first write that fails
  // (failedOnSound says which input it was).
  InputWrite chunk(const CutChunk& chunk, bool allSound, JoinerInput& to);
  bool failedOnSound() const { return failedOnSound_; }
  bool soundEnded() const { return soundEnded_; }
  long framesJoined() const { return framesJoined_; }

 private:
  InputWrite soundUpTo(std::int64_t frames, JoinerInput& to);
  InputWrite soundAhead(bool all, JoinerInput& to);

  int width_, height_, fps_, sampleRate_;
  long framesJoined_ = 0;
  bool headerSent_ = false, soundEnded_ = false, failedOnSound_ = false;
  std::mutex soundLock_;             // the sound waiting for the joiner
  std::vector<std::uint8_t> sound_;  // little-endian samples, those from soundRead_ on not yet given
  std::size_t soundRead_ = 0;
  std::int64_t soundGiven_ = 0;      // frames given to the joiner
};

}  // namespace host
