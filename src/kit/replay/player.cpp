// The row sequencer: ticks, rows, pattern delay, jumps, breaks, loops, song end; and the
// Player's public face.
#include <algorithm>
#include <cmath>

#include "kit/replay/player_state.h"

namespace kit {
namespace {

constexpr std::uint32_t kEmptyPatternRows = 64;
constexpr std::uint32_t kMixChunk = 1024;
constexpr std::size_t kPositions = 256 * 256;   // order positions x rows a pattern can have
constexpr std::size_t kLoopSlots = 1u << 16;    // a power of two

}  // namespace

Player::Impl::Impl(const Module& m, std::uint32_t sampleRate, Interpolation interp)
    : module(m),
      rate(std::max<std::uint32_t>(sampleRate, 1000)),
      interpolation(interp),
      rampFrames(std::max<std::uint32_t>(rate / 200, 1)),
      channels(m.channels),
      speed(m.speed),
      tempo(m.bpm),
      visitedRows(kPositions / 64, 0),
      visitedInLoops(kLoopSlots, 0) {
  // Room for the largest pattern up front, so that no tick allocates.
  std::uint32_t rows = 0;
  for (const Pattern& p : m.patterns) rows = std::max(rows, p.rows);
  patternCells.reserve(std::size_t(rows) * m.channels);
}

bool Player::Impl::markVisited() {
  bool inLoop = false;
  for (const auto& channel : channels) inLoop = inLoop || channel.loopCount != 0;
  if (!inLoop) {
    // Every position the format allows has its own bit: a song of any size is seen to come round.
    const std::size_t bit = (order & 0xFF) << 8 | (row & 0xFF);
    const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
    if (visitedRows[bit / 64] & mask) return false;
    visitedRows[bit / 64] |= mask;
    return true;
  }
  std::uint64_t h = 1469598103934665603ull;
  auto mixIn = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mixIn(order);
  mixIn(row);
  for (std::uint32_t c = 0; c < channels.size(); ++c) {
    if (channels[c].loopCount) {
      mixIn(c);
      mixIn(channels[c].loopCount);
    }
  }
  h |= 1;  // 0 marks an empty slot
  // Rows inside pattern loops can outnumber any table; forgetting them only delays the end to
  // the next row outside a loop.
  if (visitedInLoopsCount >= kLoopSlots / 2) {
    std::fill(visitedInLoops.begin(), visitedInLoops.end(), 0);
    visitedInLoopsCount = 0;
  }
  for (std::size_t i = h & (kLoopSlots - 1);; i = (i + 1) & (kLoopSlots - 1)) {
    if (visitedInLoops[i] == h) return false;
    if (visitedInLoops[i] == 0) {
      visitedInLoops[i] = h;
      ++visitedInLoopsCount;
      return true;
    }
  }
}

void Player::Impl::clearVisited() {
  std::fill(visitedRows.begin(), visitedRows.end(), 0);
  std::fill(visitedInLoops.begin(), visitedInLoops.end(), 0);
  visitedInLoopsCount = 0;
}

std::uint32_t Player::Impl::rowsIn(std::uint32_t orderPosition) const {
  std::uint32_t p = module.orders[orderPosition % 256];
  return p < module.patterns.size() ? module.patterns[p].rows : kEmptyPatternRows;
}

const Cell* Player::Impl::cellsOf(std::uint32_t orderPosition, std::uint32_t rowIndex) const {
  std::uint32_t p = module.orders[orderPosition % 256];
  if (p >= module.patterns.size()) return nullptr;
  const Pattern& pattern = module.patterns[p];
  if (pattern.packed.empty() || rowIndex >= pattern.rows) return nullptr;
  if (p != unpackedPattern) {
    unpackPattern(pattern, module.channels, patternCells);
    unpackedPattern = p;
  }
  return &patternCells[std::size_t(rowIndex) * module.channels];
}

// Reads the row at (order, row) into the channels and runs its first tick.
void Player::Impl::beginRow() {
  // Back at a row already played (in the same pattern-loop state): the song has come round.
  if (!markVisited()) {
    ++timesLooped;
    clearVisited();
    markVisited();
    if (!looping) {
      ended = true;
      return;
    }
  }
  nextOrder = order + 1;
  const Cell* cells = cellsOf(order, row);
  static const Cell empty{};
  for (std::uint32_t c = 0; c < channels.size(); ++c) rowStart(channels[c], cells ? cells[c] : empty);
}

void Player::Impl::advanceRow() {
  if (pendingPosition >= 0) {
    order = std::uint32_t(pendingPosition) < module.songLength ? std::uint32_t(pendingPosition) : 0;
    row = 0;
    pendingPosition = -1;
    positionJump = loopJump = false;
    breakRow = 0;
    clearVisited();
    return;
  }
  ++row;
  if (loopJump) {
    // The loop's start row stays as the break row: the next pattern starts there too,
    // as in the tracker that defined the format.
    loopJump = false;
    row = breakRow;
  }
  if (row >= rowsIn(order) || positionJump) {
    order = positionJump ? nextOrder : order + 1;
    row = breakRow;
    breakRow = 0;
    positionJump = false;
    if (order >= module.songLength) order = module.restart < module.songLength ? module.restart : 0;
    if (row >= rowsIn(order)) row = 0;
  }
}

std::uint32_t Player::Impl::tickFrames() const {
  // A tick lasts 2.5 / BPM seconds: at 125 BPM, 50 ticks a second (the Amiga's vertical blank).
  return std::uint32_t((std::uint64_t(rate) * 5) / (std::uint64_t(tempo) * 2));
}

std::uint32_t Player::Impl::tick() {
  if (ended && pendingPosition >= 0) {  // a new song position after the end plays on from there
    ended = false;
    rowFinished = true;
    tickInRow = 0;
    repeating = false;
    delayRepeats = 0;
  }
  if (ended) {
    for (Channel& ch : channels) {
      ch.voice.setGains(0, 0, rampFrames);
      ch.fade.setGains(0, 0, rampFrames);
    }
    return tickFrames();
  }
  started = true;
  if (tickInRow == 0 && !repeating) {
    if (rowFinished) advanceRow();
    rowFinished = false;
    beginRow();
    if (ended) return tick();
  } else {
    for (Channel& ch : channels) laterTickEffects(ch);
  }
  if (tickInRow == 0 && syncHandler) {
    const Cell* cells = cellsOf(order, row);
    for (std::uint32_t c = 0; cells && c < channels.size(); ++c) {
      if (cells[c].is(Effect::Sync)) syncHandler(SyncEvent{cells[c].param, order, row, c});
    }
  }
  for (Channel& ch : channels) updateVoice(ch);
  // A tempo set on this row counts from this tick on.
  const std::uint32_t frames = tickFrames();

  if (++tickInRow >= speed) {
    tickInRow = 0;
    if (delayRepeats > 0) {
      --delayRepeats;
      repeating = true;
    } else {
      repeating = false;
      rowFinished = true;
    }
  }
  return frames;
}

void Player::Impl::mix(float* out, std::uint32_t frames) {
  std::fill(out, out + 2 * std::size_t(frames), 0.0f);
  for (Channel& ch : channels) {
    mixVoice(ch.fade, out, frames, interpolation);
    mixVoice(ch.voice, out, frames, interpolation);
  }
}

Player::Player(const Module& module, std::uint32_t sampleRate, Interpolation interpolation)
    : impl_(std::make_unique<Impl>(module, sampleRate, interpolation)) {}

Player::~Player() = default;

std::uint32_t Player::tick() { return impl_->tick(); }

void Player::render(float* out, std::uint32_t frames) {
  impl_->mix(out, frames);
  clampSamples(out, 2 * std::size_t(frames));
}

void Player::render(std::int16_t* out, std::uint32_t frames) {
  float buffer[2 * kMixChunk];
  while (frames > 0) {
    std::uint32_t n = std::min(frames, kMixChunk);
    impl_->mix(buffer, n);
    toPcm16(buffer, out, 2 * std::size_t(n));
    out += 2 * n;
    frames -= n;
  }
}

void Player::setSyncHandler(std::function<void(const SyncEvent&)> handler) {
  impl_->syncHandler = std::move(handler);
}

void Player::setLooping(bool loop) { impl_->looping = loop; }

void Player::setPosition(std::uint32_t order) {
  if (!impl_->started) {
    impl_->order = order < impl_->module.songLength ? order : 0;
    impl_->row = 0;
    return;
  }
  impl_->pendingPosition = std::int32_t(std::min<std::uint32_t>(order, 255));
}

void Player::setAmplification(std::uint32_t percent) { impl_->amplification = float(percent) / 100.0f; }


void Player::setChannelMuted(std::uint32_t channel, bool muted) {
  if (channel < impl_->channels.size()) impl_->channels[channel].muted = muted;
}

std::uint32_t Player::order() const { return impl_->order; }
std::uint32_t Player::row() const { return impl_->row; }
std::uint32_t Player::speed() const { return impl_->speed; }
std::uint32_t Player::tempo() const { return impl_->tempo; }
bool Player::ended() const { return impl_->ended; }
std::uint32_t Player::timesLooped() const { return impl_->timesLooped; }

ChannelTrace Player::channelTrace(std::uint32_t channel) const {
  const Channel& ch = impl_->channels.at(channel);
  return {ch.outPeriod,        ch.outVolume,           ch.panning,     ch.volumeEnvelope.tick, ch.panningEnvelope.tick,
          ch.fadeout,          ch.voice.sample ? ch.voice.step : 0, ch.voice.targetL, ch.voice.targetR};
}

}  // namespace kit
