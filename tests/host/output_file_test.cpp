// Output files: what the named path stands for is written or refused, never replaced by something else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>

#include "host/capture/output_file.h"

namespace {

namespace fs = std::filesystem;

// Reads to the end of the input, following links; a file that can't be opened gives an empty
// string. On a fifo it returns once the writers have closed it.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test works in a folder named after the process id. It is removed before use as well as
// after, so leftovers of an earlier run with the same id are gone.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("output-file-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Only the names given are left in the folder: no temporary file stays behind.
  void expectOnly(std::initializer_list<const char*> names) {
    std::set<std::string> want(names.begin(), names.end()), got;
    for (const auto& e : fs::directory_iterator(dir_)) got.insert(e.path().filename().string());
    EXPECT_EQ(got, want);
  }
  fs::path dir_;
};

TEST_F(OutputFileTest, EachKindOfPathIsWrittenAsItIsOrRefused) {
  struct Case {
    const char* what;
    const char* name;                            // the output, below the test's folder
    std::function<void(const fs::path&)> make;  // sets up dir/out
    bool written;
    std::function<void(const fs::path&)> check;  // what dir/out is afterwards
  };
  // symlink_status looks at the path itself, so a link to a regular file would fail here: the
  // output must be a plain file.
  auto isRegularWith = [](const char* text) {
    return [text](const fs::path& out) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
      EXPECT_EQ(readAll(out), text);
    };
  };
  // The regular file's old contents are longer than the new, so a write that did not cut the file
  // would leave "new old old" and fail.
  const Case cases[] = {
      {"nothing there", "out", [](const fs::path&) {}, true, isRegularWith("new")},
      {"a regular file", "out", [](const fs::path& out) { std::ofstream(out) << "old old old"; }, true,
       isRegularWith("new")},
      {"a link to a file", "out",
       [](const fs::path& out) {
         // The link's relative target is resolved from the link's own folder. The write must reach
         // the target through the link, with the link still in place.
         std::ofstream(out.parent_path() / "target") << "old";
         fs::create_symlink("target", out);
       },
       true,
       [](const fs::path& out) {
         EXPECT_TRUE(fs::is_symlink(out));
         EXPECT_EQ(readAll(out.parent_path() / "target"), "new");
       }},
      {"a link to nothing", "out", [](const fs::path& out) { fs::create_symlink("nowhere", out); }, false,
       [](const fs::path& out) { EXPECT_TRUE(fs::is_symlink(out)); }},
      {"a folder", "out", [](const fs::path& out) { fs::create_directory(out); }, false,
       [](const fs::path& out) { EXPECT_TRUE(fs::is_directory(out)); }},
      {"a link to /dev/null", "out", [](const fs::path& out) { fs::create_symlink("/dev/null", out); }, true,
       [](const fs::path& out) {
         EXPECT_TRUE(fs::is_symlink(out));
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
       }},
      {"inside a missing folder", "missing/out", [](const fs::path&) {}, false, [](const fs::path&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nearly every case uses the name "out", so each starts from an empty folder; otherwise a link
    // or folder from the case before would be in the way.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path out = dir_ / c.name;
    c.make(out);
    std::string error;
    EXPECT_EQ(host::writeOutputFile(out.string(), "new", 3, &error), c.written) << error;
    // The error text is filled exactly when the write is refused, and then it names the path asked
    // for.
    EXPECT_EQ(error.empty(), c.written) << error;
    if (!c.written) {
      EXPECT_NE(error.find(out.string()), std::string::npos) << error;
    }
    c.check(out);
  }
}

TEST_F(OutputFileTest, FifosAndPipesAreWrittenThrough) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo blocks until its other end is opened too, so the reader needs a thread of its
  // own.
  auto reader = std::async(std::launch::async, [&] { return readAll(fifo); });
  std::string error;
  EXPECT_TRUE(host::writeOutputFile(fifo.string(), "through", 7, &error)) << error;
  EXPECT_EQ(reader.get(), "through");
  EXPECT_TRUE(fs::is_fifo(fifo));
  expectOnly({"pipe"});
  // A pipe has no name of its own, only a link to it (as /dev/stdout is to a piped output).
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(host::writeOutputFile("/proc/self/fd/" + std::to_string(ends[1]), "piped", 5, &error)) << error;
  close(ends[1]);
  char got[16] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 5);
  EXPECT_STREQ(got, "piped");
  close(ends[0]);
}

TEST_F(OutputFileTest, AnUnfinishedOrFailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path out = dir_ / "out";
  std::ofstream(out) << "old";
  // These permissions are checked again after the successful write, which must keep them on the
  // replaced file.
  chmod(out.c_str(), 0640);
  {
    // The block ends the object's life without a commit; its destructor has to drop "half" and
    // leave no temporary file.
    host::OutputFile file;
    ASSERT_TRUE(file.open(out.string(), nullptr));
    std::fputs("half", file.stream());
  }  // never committed
  EXPECT_EQ(readAll(out), "old");
  expectOnly({"out"});
  std::string error;
  ASSERT_TRUE(host::writeOutputFile(out.string(), "new", 3, &error)) << error;
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0640));
  expectOnly({"out"});
}

// The names of the files made beside an output: the output's name and the suffix, the name cut
// back before its extension (never inside a character) when the whole would pass 255 bytes.
TEST(NameBeside, LongNamesAreCutBeforeTheirExtensionAtACharactersBoundary) {
  const std::string a250(250, 'a');
  // Only the last part of the path counts towards 255. With 248 letters, ".mkv" and ".tmp" make
  // 256 bytes, so one letter goes. With 246 letters and a two-byte character the sum is also 256,
  // but dropping one byte would split the character, so both go and 254 remain. Without an
  // extension, 250 + 5 + 4 is 259, so four of the b's go.
  const struct {
    const char* what;
    std::string target, suffix, name;
  } cases[] = {
      {"short", "dir/show.mkv", ".1.video.mkv", "dir/show.mkv.1.video.mkv"},
      {"no folder", "show.mkv", ".tmp", "show.mkv.tmp"},
      {"exactly 255", std::string(247, 'a') + ".mkv", ".tmp", std::string(247, 'a') + ".mkv.tmp"},
      {"one byte over", std::string(248, 'a') + ".mkv", ".tmp", std::string(247, 'a') + ".mkv.tmp"},
      {"cut inside a character", std::string(246, 'a') + "\xc3\xa9" + ".mkv", ".tmp", std::string(246, 'a') + ".mkv.tmp"},
      {"no extension", "d/" + a250 + "bbbbb", ".tmp", "d/" + a250 + "b.tmp"},
      {"a dot in the folder only", "x.y/" + a250 + "bbbbb", ".tmp", "x.y/" + a250 + "b.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::nameBeside(c.target, c.suffix), c.name);
  }
}

}  // namespace
