#include "host/capture/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/os/files.h"

namespace host {

std::string nameBeside(const std::string& target, const std::string& suffix) {
  constexpr std::size_t kNameMax = 255;
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The name's extension (".y4m") stays, so that two files beside one name differ as they did.
  const std::size_t dot = target.rfind('.');
  const std::size_t stemEnd = dot != std::string::npos && dot > nameStart && target.size() - dot <= 16 ? dot : target.size();
  const std::string extension = target.substr(stemEnd);
  std::size_t keep = stemEnd - nameStart;
  const std::size_t room = kNameMax > suffix.size() + extension.size() ? kNameMax - suffix.size() - extension.size() : 0;
  if (keep > room) {
    keep = room;
    // Not inside a UTF-8 character: its continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(target[nameStart + keep]) & 0xc0) == 0x80) --keep;
  }
  return target.substr(0, nameStart + keep) + extension + suffix;
}

namespace {

std::string failure(const std::string& path, const char* what) { return "cannot write " + path + ": " + what; }

// What is wrong with writing to a file of this kind, or nullptr when it may be written.
const char* refusal(os::FileKind kind) {
  switch (kind) {
    case os::FileKind::Folder: return "it is a folder";
    case os::FileKind::BlockDevice: return "it is a block device, which is never written to";
    case os::FileKind::Socket: return "it is a socket";
    case os::FileKind::Regular:
    case os::FileKind::Fifo:
    case os::FileKind::CharDevice: return nullptr;
    default: return "it is not a file";
  }
}

// A new file beside `target`, named so that no other writer (thread or process) picks the same.
int createBeside(const std::string& target, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = nameBeside(target, ".partial-" + std::to_string(os::processId()) + "-" + std::to_string(counter++));
    const int fd = os::openFile(temp, os::OpenAs::NewFile, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) os::removeFile(temp_);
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
  os::FileStatus st;
  bool exists = os::fileStatus(target, &st, false);
  if (!exists && errno != ENOENT) return fail(failure(path, std::strerror(errno)));
  if (exists && st.kind == os::FileKind::Link) {
    // What the link leads to decides. A pipe behind /dev/stdout or /dev/fd/N has no path of its
    // own: it is opened through the link.
    if (!os::fileStatus(path, &st)) {
      if (errno == ENOENT) return fail(failure(path, "it is a symbolic link to nothing"));
      return fail(failure(path, std::strerror(errno)));
    }
    if (st.kind == os::FileKind::Regular) {
      target = os::resolvedPath(path);
      if (target.empty()) return fail(failure(path, std::strerror(errno)));
    }
  }
  if (exists) {
    if (const char* why = refusal(st.kind)) return fail(failure(path, why));
  }

  int fd = -1;
  if (!exists || st.kind == os::FileKind::Regular) {
    fd = createBeside(target, temp_);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      temp_.clear();
      return fail(failure(path, why.c_str()));
    }
    if (exists) os::setPermissions(fd, st.permissions);  // the replacement keeps the old file's permissions
    seekable_ = true;
  } else {
    // A FIFO waits here for its reader, as it does for any program writing to it.
    fd = os::openFile(target, os::OpenAs::Existing);
    os::FileStatus now;
    if (fd < 0) return fail(failure(path, std::strerror(errno)));
    if (!os::openFileStatus(fd, &now) || now.kind != st.kind) {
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
    ok = os::replaceFile(temp_, target_);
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

bool sameFile(const std::string& a, const std::string& b) { return os::sameFile(a, b); }

}  // namespace host
