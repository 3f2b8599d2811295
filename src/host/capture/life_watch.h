#pragma once
// Whether a helper's process group shows signs of life (the processor time its processes use and
// the bytes they read and write) and whether it wrote (progress: its file grows, its stream goes
// on), looked at no more often than every tenth of a second.
#include <chrono>

namespace host {

class LifeWatch {
 public:
  explicit LifeWatch(int group) : group_(group) {}
  struct Look {
    bool life = false;   // it did something (worked, read or wrote)
    bool wrote = false;  // among that, it wrote
  };
  // What the group did since the last look (the first look only takes its measure). Between
  // looks less than a tenth of a second apart, nothing.
  Look look();

 private:
  static constexpr long long kNotSeen = -2;
  int group_;
  long long activity_ = kNotSeen, written_ = kNotSeen;
  std::chrono::steady_clock::time_point lastLook_{};
};

// Measures that grow while any process of the group works: `work` its processor time and the
// bytes it read and wrote, `written` the bytes it wrote. Both -1 when no process of it is left.
// On Windows the group is the helper's process, named by its id.
struct GroupActivity {
  long long work = -1, written = -1;
};
GroupActivity groupActivity(int group);

}  // namespace host
