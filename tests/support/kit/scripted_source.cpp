/*
 * Plays a script as sound: tick() advances the position and reports the row's syncs, then render()
 * writes the level and pulse that tick() left. So tick() must come before the rendering of its
 * frames. A requested position waits in jump_ until the current row ends.
 */
#include "support/kit/scripted_source.h"

#include <algorithm>

namespace kit {

const ScriptRow* ScriptedSource::currentRow() const {
  auto it = script_.rows.find({order_, row_});
  return it == script_.rows.end() ? nullptr : &it->second;
}

void ScriptedSource::nextRow() {
  tickInRow_ = 0;
  if (jump_ >= 0) {
    order_ = static_cast<std::uint32_t>(jump_);
    row_ = 0;
    jump_ = -1;
  } else if (++row_ == script_.rowsPerOrder) {
    row_ = 0;
    if (++order_ >= script_.orders) {
      order_ = script_.restart;
      ended_ = !loop_;
    }
  }
}

std::uint32_t ScriptedSource::tick(std::vector<SyncEvent>& syncs) {
  // The first call must stay on the opening row, hence started_. With speed 2 and delay 1 a row
  // lasts 4 ticks, reporting its syncs at ticks 0 and 2.
  if (started_ && ++tickInRow_ == script_.speed * (1 + (currentRow() ? currentRow()->delay : 0))) nextRow();
  started_ = true;
  pulse_ = false;
  if (ended_) return script_.tickFrames;
  const ScriptRow* row = currentRow();
  // The + 1 keeps the first row audible: 16, not 0.
  level_ = (order_ * script_.rowsPerOrder + row_ + 1) * 16;
  // The first tick of the row, and of each repeat of it under a pattern delay.
  if (row && tickInRow_ % script_.speed == 0) {
    for (std::uint32_t channel = 0; channel < row->syncs.size(); ++channel)
      syncs.push_back(SyncEvent{row->syncs[channel], order_, row_, channel});
    pulse_ = !row->syncs.empty();
  }
  return script_.tickFrames;
}

void ScriptedSource::render(std::int16_t* out, std::uint32_t frames) {
  const int level = ended_ ? 0 : static_cast<int>(level_ * amplification_ / 100);
  std::fill(out, out + 2 * frames, static_cast<std::int16_t>(std::min(level, 32767)));
  if (pulse_ && frames > 0) {
    out[0] = out[1] = kScriptPulse;
    // Cleared so that a tick rendered in several pieces pulses once.
    pulse_ = false;
  }
}

SourceFactory scriptedFactory(const Script& script) {
  return [script](std::uint32_t) { return std::make_unique<ScriptedSource>(script); };
}

}  // namespace kit
