// What only the Windows forms of host/os take: drive letters, backslashes, a root's separator,
// the C library's pipes. Built into the Windows test program beside tests/host/os_forms_test.cpp.
#include <fcntl.h>
#include <io.h>
#include <gtest/gtest.h>

#include <string>

#include "host/os/files.h"
#include "host/os/folders.h"

namespace {

// A path is absolute here when a separator follows the drive or opens the path, so "\\shows"
// passes without a drive. "C:data" and "C:" fail: Windows resolves them against the current folder
// of that drive.
TEST(WindowsPaths, DrivesRootsAndSharesAreAbsolute) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"C:\\", true},      {"C:\\shows\\data", true}, {"c:/shows", true}, {"\\shows", true},
               {"\\\\server\\share", true}, {"C:data", false}, {"data\\x", false}, {"C:", false}};
  for (const Case& c : cases) EXPECT_EQ(host::os::isAbsolutePath(c.path), c.absolute) << c.path;
  EXPECT_EQ(host::os::parentFolder("C:\\shows\\afterglow"), "C:\\shows");
  // With mixed separators the last one of either kind is the cut, and the backslash kept in the
  // rest stays as it was.
  EXPECT_EQ(host::os::parentFolder("C:\\shows/afterglow"), "C:\\shows");
}

TEST(WindowsPaths, AFolderIsLookedAtWithOrWithoutItsLastSeparator) {
  // "C:\\" can't simply lose its separator, since "C:" means that drive's current folder.
  for (const std::string& folder : {std::string("C:\\"), std::string("C:\\windows\\"), std::string("C:\\windows"),
                                    host::os::programFolder() + "\\"}) {
    host::os::FileStatus st;
    ASSERT_TRUE(host::os::fileStatus(folder, &st)) << folder;
    EXPECT_EQ(st.kind, host::os::FileKind::Folder) << folder;
  }
}

TEST(WindowsPaths, APipeIsAFifo) {
  int fds[2];
  // The size and mode matter little: no byte is sent, only the open descriptor's kind is asked.
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
  host::os::FileStatus st;
  ASSERT_TRUE(host::os::openFileStatus(fds[0], &st));
  EXPECT_EQ(st.kind, host::os::FileKind::Fifo);
  _close(fds[0]);
  _close(fds[1]);
}

}  // namespace
