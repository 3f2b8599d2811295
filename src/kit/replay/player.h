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

// A channel's state as the last tick left it: what the replayer has made of notes, effects and
// envelopes, for traces that show which tick a change moves.
struct ChannelTrace {
  std::int32_t period = 0;   // as the effects give it, before auto-vibrato
  std::int32_t volume = 0;   // 0..64, after tremolo and tremor
  std::int32_t panning = 0;  // 0..255
  std::uint32_t volumeEnvelope = 0, panningEnvelope = 0;  // positions on the envelopes' time axes
  std::int32_t fadeout = 0;  // 0..32768
  std::uint64_t step = 0;    // the voice's frames per output frame, 32.32: the pitch heard
  float gainLeft = 0, gainRight = 0;  // the gains the voice moves to: the level and pan heard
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
  ChannelTrace channelTrace(std::uint32_t channel) const;  // channel < the module's channels

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
