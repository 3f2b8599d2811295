/*
 * Carries out the host's file operations with POSIX calls. Status queries, by path or by
 * descriptor, share one conversion from struct stat, and opening picks its flags by purpose.
 * Failures leave the system's errno in place, so a caller has to read it before its next call.
 */
#include "host/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace host::os {
namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISCHR(mode)) return FileKind::CharDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

void fill(const struct stat& st, FileStatus* status) {
  status->kind = kindOf(st.st_mode);
  status->size = static_cast<std::uint64_t>(st.st_size);
  // Keeps the set-ID and sticky bits beside the nine rwx bits and drops the file type: 0100644
  // gives 0644.
  status->permissions = st.st_mode & 07777;
}

}  // namespace

bool fileStatus(const std::string& path, FileStatus* status, bool followLinks) {
  struct stat st {};
  // stat looks through links, so FileKind::Link can only come from lstat. On failure *status stays
  // as it was.
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  fill(st, status);
  return true;
}

bool openFileStatus(int fd, FileStatus* status) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  fill(st, status);
  return true;
}

int openFile(const std::string& path, OpenAs how, unsigned permissions) {
  const char* p = path.c_str();
  switch (how) {
    case OpenAs::Reading: {
      // O_NONBLOCK: should a FIFO have taken the name meanwhile, the open still returns at once.
      const int fd = ::open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      // Only the open had to return at once; with the flag cleared, later reads wait for data as
      // usual.
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    // O_EXCL makes the check for the name and the creation one step, so of two processes only one
    // succeeds.
    case OpenAs::NewFile: return ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    case OpenAs::Replacing: return ::open(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
    case OpenAs::Existing: return ::open(p, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    // A FIFO without a reader fails here with ENXIO instead of waiting. The flag stays on the
    // descriptor, so a write to a full pipe gives EAGAIN.
    case OpenAs::Log: return ::open(p, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
  }
  errno = EINVAL;
  return -1;
}

void setPermissions(int fd, unsigned permissions) { fchmod(fd, permissions); }

long long writeAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  return ::pwrite(fd, data, size, offset);
}

// Only EBADF means closed; another error still comes from an open descriptor.
bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

void useBinaryStandardDescriptors() {}

void ignoreFileSizeLimitSignal() { signal(SIGXFSZ, SIG_IGN); }

void ignoreBrokenPipeSignal() { signal(SIGPIPE, SIG_IGN); }

int openNullDevice(bool forWriting) { return ::open("/dev/null", forWriting ? O_WRONLY : O_RDONLY); }

std::string resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "";
}

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Inode numbers are unique only within one device, so both have to match.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int processId() { return static_cast<int>(getpid()); }

}  // namespace host::os
