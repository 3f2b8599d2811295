#pragma once
// DEMO_PRESENT_LOG=FILE: the steady-clock time of every present of the window, for measuring its
// pacing, written when the log ends (the window closes).
#include <cstdio>
#include <vector>

namespace host::sdl {

class PresentLog {
 public:
  PresentLog();
  ~PresentLog();
  PresentLog(const PresentLog&) = delete;
  PresentLog& operator=(const PresentLog&) = delete;
  void presented();

 private:
  std::FILE* file_;
  std::vector<double> times_;
};

}  // namespace host::sdl
