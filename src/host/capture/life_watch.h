#pragma once
// Whether a helper's process group shows signs of life: the processor time its processes use and
// the bytes they read and write, looked at no more often than every tenth of a second.
#include <chrono>

namespace host {

class LifeWatch {
 public:
  explicit LifeWatch(int group) : group_(group) {}
  // True when the group did something since the last look (the first look only takes its
  // measure). Between looks less than a tenth of a second apart, false.
  bool sawLife();

 private:
  static constexpr long long kNotSeen = -2;
  int group_;
  long long activity_ = kNotSeen;
  std::chrono::steady_clock::time_point lastLook_{};
};

// A measure that grows while any process of the group works: its processor time and the bytes
// it read and wrote. -1 when no process of the group is left.
long long groupActivity(int group);

}  // namespace host
