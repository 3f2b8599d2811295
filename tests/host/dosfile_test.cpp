/*
 * Checks how DOS file names become host paths and how file access through them reports failure in
 * DOS error codes. The first tests work on names and errno values alone; the fixture's tests then
 * open, seek, read and close files in a temporary folder made current for them. The DOS folder
 * setting is shared by the whole process, so the test that changes it ends with relative names
 * again, which the fixture relies on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "host/pc/dosfile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ResolveDosPath, BackslashNamesStayBelowTheCurrentDirectory) {
  struct Case {
    const char* dos;
    const char* host;  // nullptr: refused
  };
  // Single dots and doubled separators drop out. Refused are names that climb with "..", start at
  // the root, carry a drive letter or name no file: "data\.." stays inside the current directory
  // but leaves nothing to open.
  const Case cases[] = {
      {"data\\design1.pcx", "data/design1.pcx"},
      {"data/zemba.xm", "data/zemba.xm"},
      {".\\data\\\\x.pcx", "data/x.pcx"},
      {"x", "x"},
      {"..\\x", nullptr},
      {"data\\..\\..\\x", nullptr},
      {"data\\..", nullptr},
      {"\\etc\\passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"C:\\data\\x.pcx", nullptr},
      {"", nullptr},
      {".\\", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = host::resolveDosPath(c.dos);
    if (c.host) {
      ASSERT_TRUE(got) << c.dos;
      EXPECT_EQ(*got, c.host) << c.dos;
    } else {
      EXPECT_FALSE(got) << c.dos << " -> " << got.value_or("");
    }
  }
  EXPECT_FALSE(host::resolveDosPath(nullptr));
}

TEST(DosHostPath, NamesJoinTheDataFolderWithOneSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/data/zemba.xm"},
      {"/srv/show", "/srv/show/data/zemba.xm"},
      {"/srv/show/", "/srv/show/data/zemba.xm"},
  };
  for (auto [folder, host] : cases) {
    host::setDosFolder(folder, false);
    EXPECT_EQ(host::dosHostPath("data\\zemba.xm").value_or(""), host) << folder;
  }
  host::setDosFolder("", false);
  EXPECT_EQ(host::dosHostPath("data\\zemba.xm").value_or(""), "data/zemba.xm");
}

TEST(DosErrors, HostErrorsMapToTheFourDosCodes) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5}, {EPERM, 5},   {EISDIR, 5},       {EIO, 5},
  };
  for (auto [err, dos] : cases) EXPECT_EQ(host::dosErrorFromErrno(err), dos) << err;
}

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "data");
    std::ofstream("data/file.bin", std::ios::binary) << "hello";
  }
  // Members are built in this order and destroyed in reverse: inside_ needs the path of dir_, and
  // SetUp's relative "data/file.bin" needs both.
  testing_support::TempDir dir_{"dosfile"};
  testing_support::InDirectory inside_{dir_.path()};
};

TEST_F(DosFileTest, OpenSeekReadClose) {
  host::DosFile f;
  ASSERT_EQ(f.open("data\\file.bin"), 0);
  std::uint32_t length = 0;
  ASSERT_EQ(f.seekEnd(length), 0);
  EXPECT_EQ(length, 5u);
  ASSERT_EQ(f.seekStart(), 0);
  char buf[16] = {};
  std::uint32_t got = 0;
  // Asking for 16 bytes of a 5-byte file is no error: the call returns 0 and the count tells how
  // much came. The zeroed buffer ends the text for the string comparison.
  ASSERT_EQ(f.read(buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(f.close(), 0);
  EXPECT_FALSE(f.isOpen());
  // The size limit is inclusive: 5 admits this 5-byte file, while the limit of 4 in the next test
  // refuses it as too large.
  EXPECT_EQ(*host::readDosFile("data\\file.bin", 5, nullptr), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(DosFileTest, OpenFailures) {
  // A missing folder must give 3 although the host reports ENOENT for it as for a missing file, so
  // the errno table alone can't tell these two apart.
  const std::pair<const char*, int> cases[] = {
      {"data\\none.bin", 2}, {"nodir\\file.bin", 3}, {"data\\file.bin\\x", 3}, {"data", 5}, {"..\\file.bin", 3},
      // Not files to DOS, and never waited on: a FIFO's open would block until a writer came.
      {"data\\fifo", 5}, {"data\\null", 5},
  };
  ASSERT_EQ(mkfifo("data/fifo", 0600), 0);
  fs::create_symlink("/dev/null", "data/null");
  for (auto [name, code] : cases) {
    host::DosFile f;
    EXPECT_EQ(f.open(name), code) << name;
    EXPECT_FALSE(f.isOpen());
  }
  // Whole-file reads say why they fail; the size is checked before anything is read.
  const std::pair<const char*, const char*> reads[] = {
      {"data\\none.bin", "No such file"}, {"data\\fifo", "not a regular file but a FIFO"},
      {"data\\null", "not a regular file but a character device"}, {"data\\file.bin", "too large"},
      {"..\\x", "not a name below"},
  };
  for (auto [name, why] : reads) {
    std::string error;
    EXPECT_FALSE(host::readDosFile(name, 4, &error)) << name;
    EXPECT_NE(error.find(why), std::string::npos) << name << ": " << error;
  }
  if (geteuid() != 0) {  // root reads anything
    fs::permissions("data/file.bin", fs::perms::none);
    host::DosFile f;
    EXPECT_EQ(f.open("data\\file.bin"), 5);
  }
}

}  // namespace
