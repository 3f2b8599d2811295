#pragma once
// A scripted music source: a song of fixed-length ticks whose rows carry sync commands. It lets
// the runtime be driven and checked without a module; each row that holds a sync command starts
// with a loud one-frame pulse, so its audible start can be found in the output.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kit/runtime/runtime_source.h"

namespace kit {

struct ScriptRow {
  std::vector<std::uint8_t> syncs;  // values, channel by channel
  std::uint32_t delay = 0;          // pattern delay: the row plays 1 + delay times
};

struct Script {
  std::uint32_t orders = 4;
  std::uint32_t rowsPerOrder = 4;
  std::uint32_t speed = 2;        // ticks per row
  std::uint32_t tickFrames = 882;
  std::uint32_t restart = 0;      // where a looping song goes on after its last order
  std::map<std::pair<std::uint32_t, std::uint32_t>, ScriptRow> rows;  // by (order, row)
};

constexpr std::int16_t kScriptPulse = 30000;

class ScriptedSource final : public MusicSource {
 public:
  explicit ScriptedSource(Script script) : script_(std::move(script)) {}
  std::uint32_t tick(std::vector<SyncEvent>& syncs) override;
  void render(std::int16_t* out, std::uint32_t frames) override;
  void setLooping(bool loop) override { loop_ = loop; }
  void setPosition(std::uint32_t order) override { jump_ = order; }
  void setAmplification(std::uint32_t percent) override { amplification_ = percent; }

  bool ended() const { return ended_; }

 private:
  const ScriptRow* currentRow() const;
  void nextRow();

  Script script_;
  bool loop_ = false;
  bool ended_ = false;
  bool started_ = false;
  std::int64_t jump_ = -1;
  std::uint32_t amplification_ = 100;
  std::uint32_t order_ = 0, row_ = 0, tickInRow_ = 0;
  bool pulse_ = false;           // the next frame rendered is a row start with a sync
  std::uint32_t level_ = 0;      // a quiet level that tells rows apart in the output
};

// For adoptModule: every play gets a fresh source of the script.
SourceFactory scriptedFactory(const Script& script);

}  // namespace kit
