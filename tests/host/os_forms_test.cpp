// The operating system's forms of files, paths and the program's folder (host/os), held to one
// behaviour: the native build runs these against src/host/os/posix, the Windows build under wine
// against src/host/os/windows (tests/windows/wine_test.sh).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/os/files.h"
#include "host/os/folders.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed however the test ends.
class OsForms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("afterglow-os-" + std::to_string(host::os::processId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A path below the folder in UTF-8, as the program hands paths to host/os.
  std::string path(const std::string& name) const {
    const auto u8 = dir_.u8string();
    return std::string(u8.begin(), u8.end()) + "/" + name;
  }
  static fs::path fsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
  static std::string contents(const std::string& utf8) {
    std::ifstream in(fsPath(utf8), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

TEST_F(OsForms, AnyNameOpensAndIsLookedAtAsWhatItIs) {
  // Not ASCII, not the ANSI code page's: the wide-character path is what opens it on Windows.
  const std::string name = path("\xC3\xA9t\xC3\xA9 \xE2\x99\xAA \xD0\xB6.pcx");
  const int fd = host::os::openFile(name, host::os::OpenAs::NewFile);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  host::os::FileStatus st;
  ASSERT_TRUE(host::os::fileStatus(name, &st));
  EXPECT_EQ(st.kind, host::os::FileKind::Regular);
  EXPECT_EQ(st.size, 3u);
  ASSERT_TRUE(host::os::fileStatus(path(""), &st));
  EXPECT_EQ(st.kind, host::os::FileKind::Folder);
  EXPECT_FALSE(host::os::fileStatus(path("missing"), &st));
  EXPECT_EQ(errno, ENOENT);
  const int again = host::os::openFile(name, host::os::OpenAs::Reading);
  ASSERT_GE(again, 0);
  char got[4] = {};
  EXPECT_EQ(read(again, got, 3), 3);
  EXPECT_STREQ(got, "abc");
  close(again);
}

TEST_F(OsForms, ANewFileNeverTakesAnExistingName) {
  const std::string name = path("taken");
  std::ofstream(name) << "old";
  EXPECT_LT(host::os::openFile(name, host::os::OpenAs::NewFile), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents(name), "old");
}

// The WAV writer rewrites its header at offset 0 between its writes at the end.
TEST_F(OsForms, AWriteAtAnOffsetLeavesThePositionAndTheBytesBinary) {
  const std::string name = path("out.wav");
  const int fd = host::os::openFile(name, host::os::OpenAs::Replacing);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123\n\n", 6), 6);
  EXPECT_EQ(host::os::writeAt(fd, "AB", 2, 1), 2);
  ASSERT_EQ(write(fd, "\r\nZ", 3), 3);  // goes on at 6, as before the write at 1
  close(fd);
  EXPECT_EQ(contents(name), std::string("0AB3\n\n\r\nZ"));
}

TEST_F(OsForms, ReplacingARenameTakesTheNameAndANoReplaceRenameRefusesIt) {
  const std::string a = path("a"), b = path("b"), c = path("c");
  std::ofstream(a) << "new";
  std::ofstream(b) << "old";
  std::ofstream(c) << "other";
  EXPECT_EQ(host::os::renameNoReplace(c, b), EEXIST);
  EXPECT_EQ(contents(b), "old");
  ASSERT_TRUE(host::os::replaceFile(a, b));
  EXPECT_EQ(contents(b), "new");
  EXPECT_FALSE(fs::exists(fsPath(a)));
  EXPECT_EQ(host::os::renameNoReplace(c, path("d")), 0);
  EXPECT_EQ(contents(path("d")), "other");
  EXPECT_TRUE(host::os::removeFile(path("d")));
  EXPECT_FALSE(host::os::removeFile(path("d")));
}

TEST_F(OsForms, OneFileByTwoNamesIsTheSameFile) {
  const std::string a = path("a"), b = path("b");
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  EXPECT_TRUE(host::os::sameFile(a, path("./a")));
  EXPECT_FALSE(host::os::sameFile(a, b));
  EXPECT_FALSE(host::os::sameFile(a, path("missing")));
}

TEST(OsPaths, ParentFolderAndAbsolutePaths) {
  EXPECT_EQ(host::os::parentFolder("/usr/bin"), "/usr");
  EXPECT_TRUE(host::os::isAbsolutePath("/data"));
  EXPECT_FALSE(host::os::isAbsolutePath("data"));
  EXPECT_FALSE(host::os::isAbsolutePath(""));
  EXPECT_TRUE(host::os::isAbsolutePath(host::os::currentFolder()));
  const std::string own = host::os::programFolder();
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(host::os::isAbsolutePath(own));
  host::os::FileStatus st;
  ASSERT_TRUE(host::os::fileStatus(own, &st));
  EXPECT_EQ(st.kind, host::os::FileKind::Folder);
}

}  // namespace
