#pragma once
// Callbacks registered under an id. A callback may add or remove listeners while it runs: each
// call walks the ids as they were when it began and skips the ones removed since.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace host {

template <typename... Args>
class Listeners {
 public:
  using Callback = std::function<void(Args...)>;

  int add(Callback callback) {
    const int id = nextId_++;
    entries_.emplace_back(id, std::move(callback));
    return id;
  }

  void remove(int id) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [id](auto& e) { return e.first == id; }),
                   entries_.end());
  }

  void call(Args... args) {
    std::vector<int> ids;
    ids.reserve(entries_.size());
    for (auto& entry : entries_) ids.push_back(entry.first);
    for (int id : ids) {
      auto it = std::find_if(entries_.begin(), entries_.end(), [id](auto& e) { return e.first == id; });
      if (it == entries_.end()) continue;
      Callback callback = it->second;  // a copy: the callback may remove itself
      callback(args...);
    }
  }

 private:
  std::vector<std::pair<int, Callback>> entries_;
  int nextId_ = 1;
};

}  // namespace host
