// DOS file services over the host's files. Names use the backslash (a forward slash is taken too);
// they are resolved below the DOS folder and may not climb out of it. Host errors map to
// the four DOS codes the show knows: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied (everything else a host can report).
#include "host/pc/dosfile.h"

#include "host/os/files.h"
#include "host/os/folders.h"
#include "host/pc/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

std::string dosFolder;  // absolute, or empty for the current directory
bool reportFailures = false;

// "/" and "data" give "/data", not "//data".
std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

void setDosFolder(const std::string& folder, bool report) {
  dosFolder = folder;
  reportFailures = report;
  if (folder.empty() || os::isAbsolutePath(folder)) return;
  dosFolder = joinPath(os::currentFolder(), folder);
}

std::optional<std::string> dosHostPath(const char* dosName) {
  auto path = resolveDosPath(dosName);
  if (path && !dosFolder.empty()) *path = joinPath(dosFolder, *path);
  return path;
}

std::optional<std::string> resolveDosPath(const char* dosName) {
  if (!dosName || !*dosName) return std::nullopt;
  std::string name = dosName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name[0] == '/' || (name.size() >= 2 && name[1] == ':')) return std::nullopt;  // absolute, drive letter
  std::string path;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!path.empty()) path += '/';
    path += part;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

int dosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    default:
      return kDosAccessDenied;
  }
}

namespace {

// DOS tells a missing directory (3) from a missing file (2); the host says ENOENT for both.
int openError(const std::string& path, int err) {
  if (err != ENOENT) return dosErrorFromErrno(err);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return kDosFileNotFound;
  os::FileStatus st;
  const std::string dir = path.substr(0, slash);
  if (!os::fileStatus(dir, &st) || st.kind != os::FileKind::Folder) return kDosPathNotFound;
  return kDosFileNotFound;
}

}  // namespace

DosFile::~DosFile() { close(); }

int DosFile::open(const char* dosName) {
  close();
  const auto path = dosHostPath(dosName);
  if (!path) return kDosPathNotFound;
  return openPath(*path, dosName);
}

int DosFile::openHostPath(const std::string& path) {
  close();
  return openPath(path, nullptr);
}

int DosFile::openPath(const std::string& path, const char* reportedName) {
  // A folder, FIFO or device is not a file to DOS: access denied, and the open never waits.
  int err = 0;
  std::string why;
  const int fd = openRegularFile(path, err, &why);
  if (fd < 0) {
    if (reportFailures && reportedName) std::fprintf(stderr, "cannot open data file %s: %s\n", reportedName, why.c_str());
    return openError(path, err);
  }
  fd_ = fd;
  return 0;
}

int DosFile::seekEnd(std::uint32_t& length) {
  if (fd_ < 0) return kDosAccessDenied;
  const auto end = lseek(fd_, 0, SEEK_END);  // off_t is 32 bits wide on some systems (Windows)
  if (end < 0) return dosErrorFromErrno(errno);
  if (static_cast<std::uint64_t>(end) > UINT32_MAX) return kDosAccessDenied;  // DOS lengths are 32-bit
  length = static_cast<std::uint32_t>(end);
  return 0;
}

int DosFile::seekStart() {
  if (fd_ < 0) return kDosAccessDenied;
  return lseek(fd_, 0, SEEK_SET) < 0 ? dosErrorFromErrno(errno) : 0;
}

int DosFile::read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) {
  bytesRead = 0;
  if (fd_ < 0) return kDosAccessDenied;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // One DOS read: the host may hand it over in pieces, so gather until the end of the file.
  while (bytesRead < length) {
    const ssize_t n = ::read(fd_, out + bytesRead, length - bytesRead);
    if (n < 0) {
      if (errno == EINTR) continue;
      return dosErrorFromErrno(errno);
    }
    if (n == 0) break;
    bytesRead += static_cast<std::uint32_t>(n);
  }
  return 0;
}

int DosFile::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc != 0 ? dosErrorFromErrno(errno) : 0;
}

std::optional<std::vector<std::uint8_t>> readDosFile(const char* dosName, std::size_t maxBytes, std::string* why) {
  const auto path = dosHostPath(dosName);
  if (!path) {
    if (why) *why = std::string(dosName ? dosName : "(no name)") + ": not a name below the current folder";
    return std::nullopt;
  }
  return readRegularFile(*path, maxBytes, why);
}

}  // namespace host
