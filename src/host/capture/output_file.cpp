#include "host/capture/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

std::string failure(const std::string& path, const char* what) { return "cannot write " + path + ": " + what; }

// What is wrong with writing to a file of this kind, or nullptr when it may be written.
const char* refusal(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISBLK(mode)) return "it is a block device, which is never written to";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode)) return nullptr;
  return "it is not a file";
}

// A new file beside `target`, named so that no other writer (thread or process) picks the same.
int createBeside(const std::string& target, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::open(const std::string& path, std::string* error) {
  abandon();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (path.empty()) return fail("no output file named");
  std::string target = path;
  struct stat st {};
  bool exists = lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(failure(path, std::strerror(errno)));
  if (exists && S_ISLNK(st.st_mode)) {
    // What the link leads to decides. A pipe behind /dev/stdout or /dev/fd/N has no path of its
    // own: it is opened through the link.
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return fail(failure(path, "it is a symbolic link to nothing"));
      return fail(failure(path, std::strerror(errno)));
    }
    if (S_ISREG(st.st_mode)) {
      char resolved[PATH_MAX];
      if (!realpath(path.c_str(), resolved)) return fail(failure(path, std::strerror(errno)));
      target = resolved;
    }
  }
  if (exists) {
    if (const char* why = refusal(st.st_mode)) return fail(failure(path, why));
  }

  int fd = -1;
  if (!exists || S_ISREG(st.st_mode)) {
    fd = createBeside(target, temp_);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      temp_.clear();
      return fail(failure(path, why.c_str()));
    }
    if (exists) fchmod(fd, st.st_mode & 07777);  // the replacement keeps the old file's permissions
    seekable_ = true;
  } else {
    // A FIFO waits here for its reader, as it does for any program writing to it.
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (fd < 0) return fail(failure(path, std::strerror(errno)));
    if (fstat(fd, &now) != 0 || (now.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
      ::close(fd);
      return fail(failure(path, "it changed while it was being opened"));
    }
    seekable_ = lseek(fd, 0, SEEK_CUR) != -1;
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    abandon();
    return fail(failure(path, "out of memory"));
  }
  path_ = path;
  target_ = target;
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (!file_) {
    if (error) *error = "no output file open";
    return false;
  }
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && !temp_.empty()) {
    ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) temp_.clear();
  }
  if (!ok && error) *error = failure(path_, errno ? std::strerror(errno) : "writing failed");
  abandon();
  return ok;
}

bool writeOutputFile(const std::string& path, const void* data, std::size_t size, std::string* error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  if (size && std::fwrite(data, 1, size, out.stream()) != size) {
    if (error) *error = failure(path, std::strerror(errno));
    return false;
  }
  return out.commit(error);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace host
