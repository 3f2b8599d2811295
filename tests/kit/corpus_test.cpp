// The corpus the loader and replayer tests read is whole: every file its manifest lists is there.
#include <gtest/gtest.h>

#include "support/corpus.h"

TEST(Corpus, EveryListedFileIsThere) {
  std::vector<std::string> all;
  for (const char* folder : {"xm", "xm-quirks", "pcx"}) {
    const auto files = corpus::listed(folder);
    EXPECT_FALSE(files.empty()) << "the manifest " << (corpus::dir() / "MANIFEST").string() << " lists no " << folder
                                << " files";
    all.insert(all.end(), files.begin(), files.end());
  }
  for (const std::string& f : all) EXPECT_TRUE(corpus::present(f)) << "corpus file missing: " << f;
}
