// The progress line at every terminal width: it fits, and a narrower one drops whole fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/capture/progress.h"

namespace {

TEST(ProgressLine, EachWidthGetsTheWidestFormThatFitsNeverAFieldCut) {
  // 12.3 s of 175.7 done in 1 s of 12.3: 13.3 s to go.
  const std::vector<std::string> forms = {"  show time 12.3 s of 175.7 s    7%  0:13 left", "12.3/175.7 s 7% 0:13 left",
                                          "7% 0:13 left", "7%", ""};
  const std::vector<std::string> unknown = {"  show time 12.3 s", "12.3 s", ""};
  for (std::size_t room = 0; room <= 60; ++room) {
    SCOPED_TRACE(room);
    auto widest = [room](const std::vector<std::string>& of) {
      for (const auto& form : of)
        if (form.size() <= room) return form;
      return std::string();
    };
    EXPECT_EQ(host::progressLine(12.3, 175.7, 1, 0, room), widest(forms));
    EXPECT_EQ(host::progressLine(12.3, 0, 1, 0, room), widest(unknown));
  }
}

}  // namespace
