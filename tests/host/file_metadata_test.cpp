// What the final step is told of the file: ffmpeg's metadata text with its escapes, and the
// chapters in milliseconds, each to the next one's start and the last to the file's end.
#include <gtest/gtest.h>

#include "host/capture/encoder_settings.h"

namespace {

TEST(FileMetadata, TextEscapesAndChaptersRunToTheNextAndTheLastToTheEnd) {
  host::FileMetadata m{"A=B;C", "D#E\\F", "tool\nG", {{0, "Title"}, {12.3456, "Point cloud"}, {12.3456, "Same"}, {20, "End"}}};
  EXPECT_EQ(host::metadataText(m, 25.5),
            ";FFMETADATA1\n"
            "title=A\\=B\\;C\n"
            "artist=D\\#E\\\\F\n"
            "comment=made by tool\\\nG\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=12346\ntitle=Title\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=12346\nEND=20000\ntitle=Same\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=20000\nEND=25500\ntitle=End\n");
}

}  // namespace
