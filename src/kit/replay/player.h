#pragma once
// The XM replayer and mixer: plays a loaded module tick by tick and mixes its voices.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/format/xm.h"
#include "kit/mix/mixer.h"

namespace kit {

// One sync command (effect W) as the replayer meets it on a row's first tick.
struct SyncEvent {
  std::uint8_t value;
  std::uint32_t order;
  std::uint32_t row;
  std::uint32_t channel;
};

class Player {
 public:
  Player(const Module& module, std::uint32_t sampleRate, Interpolation interpolation = Interpolation::Linear);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Runs one replayer tick (a new row on its first tick, effects and envelopes on every tick)
  // and returns how many output frames this tick lasts at the current tempo: a whole number,
  // floor(rate * 2.5 / BPM), as the tracker's mixer and the reference players count it, so rows
  // start on the same frames as theirs and nothing is left over to carry.
  std::uint32_t tick();
  // Mixes `frames` stereo frames of the voices as the last tick left them, interleaved L R.
  // Adds nothing but silence before the first tick.
  void render(float* out, std::uint32_t frames);
  void render(std::int16_t* out, std::uint32_t frames);  // clipped to 16 bits

  void setSyncHandler(std::function<void(const SyncEvent&)> handler);
  void setLooping(bool loop);          // at the song's end: restart position (true) or stop
  void setPosition(std::uint32_t order);  // from the next row on: that order position, row 0
  void setAmplification(std::uint32_t percent);  // output level * percent / 100
  void setChannelMuted(std::uint32_t channel, bool muted);  // a muted channel plays on unheard

  std::uint32_t order() const;     // order position of the current row
  std::uint32_t row() const;
  std::uint32_t speed() const;     // ticks per row
  std::uint32_t tempo() const;     // BPM
  bool ended() const;              // not looping and the song has played to its end
  std::uint32_t timesLooped() const;  // how often the song has come round to a row it played

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
