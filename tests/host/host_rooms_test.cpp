// The host's rooms include only what is below them: the operating system's forms (host/os) only
// their own headers, the clock (clock, audio sink, phase log,
// listeners) nothing of the rooms, the PC stand-ins nothing of capture or a platform, capture
// (its Windows forms too) nothing of a platform, and none of them the seam's top (startHost) or
// what a platform provides.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kHost = fs::path(DEMO_SOURCE_DIR) / "src" / "host";

// The "host/..." headers a file includes (a line `#include "host/..."`, spaces allowed around `#`).
std::vector<std::string> hostIncludes(const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line.compare(at, 6, "\"host/") != 0) continue;
    const std::size_t end = line.find('"', at + 1);
    if (end != std::string::npos) found.push_back(line.substr(at + 1, end - at - 1));
  }
  return found;
}

std::vector<fs::path> filesOf(const fs::path& dir, const std::vector<std::string>& names = {}) {
  std::vector<fs::path> files;
  if (!names.empty()) {
    for (const auto& name : names) files.push_back(dir / name);
    return files;
  }
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && (e.path().extension() == ".h" || e.path().extension() == ".cpp")) files.push_back(e.path());
  return files;
}

bool startsWithAny(const std::string& s, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (s.rfind(p, 0) == 0) return true;
  return false;
}

TEST(HostRooms, NoRoomIncludesARoomAboveIt) {
  const std::vector<std::string> seamTop = {"host/host.h", "host/presenter.h", "host/platform.h",
                                            "host/audio_device.h", "host/sdl/", "host/web/"};
  std::vector<std::string> aboveCapture = seamTop;
  std::vector<std::string> abovePc = seamTop;
  abovePc.push_back("host/capture/");
  std::vector<std::string> aboveClock = abovePc;
  aboveClock.push_back("host/pc/");
  struct Room {
    const char* name;
    std::vector<fs::path> files;
    std::vector<std::string> forbidden;
  } rooms[] = {
      {"clock", filesOf(kHost, {"clock.h", "clock.cpp", "audio_sink.h", "audio_sink.cpp", "trace.h", "trace.cpp",
                                "listeners.h"}),
       aboveClock},
      {"pc", filesOf(kHost / "pc"), abovePc},
      {"capture", filesOf(kHost / "capture"), aboveCapture},
      {"capture (Windows)", filesOf(kHost / "capture" / "windows"), aboveCapture},
  };
  for (const Room& room : rooms) {
    ASSERT_FALSE(room.files.empty()) << room.name;
    for (const fs::path& file : room.files) {
      ASSERT_TRUE(fs::exists(file)) << file;
      for (const std::string& header : hostIncludes(file))
        EXPECT_FALSE(startsWithAny(header, room.forbidden))
            << file.lexically_relative(DEMO_SOURCE_DIR).string() << " (" << room.name << ") includes " << header;
    }
  }
}

// Below every room: each system's folder implements host/os's headers and includes nothing else
// of the host, so a room above can take any of them.
TEST(HostRooms, TheSystemsFormsIncludeOnlyTheirOwnHeaders) {
  for (const fs::path& dir : {kHost / "os", kHost / "os" / "posix", kHost / "os" / "windows"}) {
    const std::vector<fs::path> files = filesOf(dir);
    ASSERT_FALSE(files.empty()) << dir;
    for (const fs::path& file : files)
      for (const std::string& header : hostIncludes(file))
        EXPECT_EQ(header.rfind("host/os/", 0), 0u) << file.lexically_relative(DEMO_SOURCE_DIR).string() << " includes " << header;
  }
}

}  // namespace
