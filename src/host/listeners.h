#pragma once
// Callbacks registered under an id. A callback may add or remove listeners while it runs: each
// call runs the listeners there were when it began, skipping the ones removed since. Calling
// allocates nothing, so the clock and the scan-out can call every frame.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace host {

template <typename... Args>
class Listeners {
 public:
  using Callback = std::function<void(Args...)>;

  int add(Callback callback) {
    const int id = nextId_++;
    entries_.push_back(std::make_unique<Entry>(Entry{id, std::move(callback), false}));
    return id;
  }

  void remove(int id) {
    for (auto& entry : entries_)
      if (entry->id == id) entry->removed = true;
    if (depth_ == 0) sweep();
  }

  void call(Args... args) {
    // Entries stay where they are until the outermost call ends, so one that removes itself
    // (or another) while it runs is not destroyed under it, and added ones wait for the next call.
    struct Depth {
      Listeners& self;
      explicit Depth(Listeners& s) : self(s) { ++self.depth_; }
      ~Depth() {
        if (--self.depth_ == 0) self.sweep();
      }
    } depth(*this);
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
      Entry& entry = *entries_[i];
      if (!entry.removed) entry.callback(args...);
    }
  }

 private:
  struct Entry {
    int id;
    Callback callback;
    bool removed;
  };

  void sweep() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](auto& e) { return e->removed; }),
                   entries_.end());
  }

  std::vector<std::unique_ptr<Entry>> entries_;  // by pointer: a callback's storage never moves while it runs
  int nextId_ = 1;
  int depth_ = 0;
};

}  // namespace host
