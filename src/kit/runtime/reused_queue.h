#pragma once
// A first-in first-out queue over one vector whose storage is kept and reused: once it has held
// as many items as it will, pushing and popping allocate nothing (a std::deque allocates and
// frees a block every so many items, for ever).
#include <cstddef>
#include <utility>
#include <vector>

namespace kit {

template <typename T>
class ReusedQueue {
 public:
  void reserve(std::size_t items) { items_.reserve(items); }
  bool empty() const { return head_ == items_.size(); }
  const T& front() const { return items_[head_]; }
  void push_back(T item) { items_.push_back(std::move(item)); }
  void pop_front() {
    if (++head_ == items_.size()) {
      clear();
    } else if (head_ > items_.size() / 2) {
      // Moves the waiting items down instead of letting the vector grow under a queue that never empties.
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  void clear() {
    items_.clear();
    head_ = 0;
  }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;
};

}  // namespace kit
