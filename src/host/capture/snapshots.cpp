/*
 * Writes the scanned-out picture as a PNG for each requested clock time as the show reaches it.
 * scheduleSnapshots() loads the times into one shared object and registers it as the picture
 * taker; its take() then moves next_ along the sorted times. What lies past next_ is what
 * missedSnapshots() returns, so that answer is final only once the show has ended.
 */
#include "host/capture/snapshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/capture/png.h"

namespace host {
namespace {

class Snapshots final : public PictureTaker {
 public:
  void schedule(const DisplayOptions& options) {
    seconds_ = options.snapSeconds;
    // take() stops at the first time not yet reached, so the order matters; seconds_ and times_
    // must also stay index for index alike.
    std::sort(seconds_.begin(), seconds_.end());
    times_.clear();
    // A negative time counts as 0, and 1.5 becomes 1500000000.
    for (double s : seconds_) times_.push_back(static_cast<Nanos>(std::llround(std::max(0.0, s) * 1e9)));
    dir_ = options.snapDir;
    next_ = 0;
  }

  bool failed() const { return failed_; }
  // The time is ignored: pictures are wanted while a snapshot is outstanding, and take() decides
  // which are due.
  bool wants(Nanos) const override { return next_ < times_.size(); }
  std::vector<double> missed() const { return {seconds_.begin() + static_cast<long>(next_), seconds_.end()}; }

  void take(Nanos t, const std::uint8_t* rgb) override {
    // One refresh can serve several times: 1.000 and 1.001 both get the picture that comes at
    // 1.005.
    while (next_ < times_.size() && times_[next_] <= t) {
      const std::string path = dir_ + "/" + snapshotName(seconds_[next_]);
      std::string error;
      if (!writePngRgb(path, rgb, kDisplayWidth, kDisplayHeight, &error)) {
        std::fprintf(stderr, "afterglow: cannot write the snapshot %s: %s\n", path.c_str(), error.c_str());
        failed_ = true;
      }
      // Moves on after a failed write too, so that snapshot is neither tried again nor listed as
      // missed.
      ++next_;
    }
  }

 private:
  std::vector<double> seconds_;  // sorted
  std::vector<Nanos> times_;     // the clock times of seconds_, in the same order
  std::string dir_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

Snapshots& snapshots() {
  // Lives until the program exits, so the pointer given to setPictureTaker() does not dangle when
  // scheduling returns.
  static Snapshots s;
  return s;
}

}  // namespace

bool prepareSnapshotFolder(const DisplayOptions& options, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(options.snapDir, ec);
  if (!ec && fs::is_directory(options.snapDir, ec)) return true;
  // Without an error code the path exists but is something other than a folder.
  if (error) *error = "cannot make the snapshot folder " + options.snapDir + ": " + (ec ? ec.message() : "not a folder");
  return false;
}

void scheduleSnapshots(const DisplayOptions& options) {
  snapshots().schedule(options);
  setPictureTaker(options.snapSeconds.empty() ? nullptr : &snapshots());
}

std::vector<double> missedSnapshots() { return snapshots().missed(); }

bool snapshotsFailed() { return snapshots().failed(); }

void sayMissedSnapshots() {
  const std::vector<double> missed = missedSnapshots();
  if (missed.empty()) return;
  std::string times;
  for (double s : missed) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.3f", times.empty() ? "" : ", ", s);
    times += text;
  }
  std::fprintf(stderr, "afterglow: no snapshot at %s s: the show ended at %.3f s\n", times.c_str(),
               static_cast<double>(now()) / kSecond);
}

std::string snapshotName(double seconds) {
  char name[64];
  std::snprintf(name, sizeof name, "snap-%.3f.png", seconds);
  return name;
}

}  // namespace host
