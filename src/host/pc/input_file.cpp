/*
 * Opens a path only once it has proved to be a regular file, and reads such a file whole into
 * memory up to a limit. readRegularFile goes through openRegularFile, so both refuse the same
 * things in the same words. A returned descriptor belongs to the caller, while readRegularFile
 * closes its own before returning.
 */
#include "host/pc/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/os/files.h"

namespace host {
namespace {

const char* kindOf(os::FileKind kind) {
  switch (kind) {
    case os::FileKind::Folder: return "a folder";
    case os::FileKind::Fifo: return "a FIFO";
    case os::FileKind::CharDevice: return "a character device";
    case os::FileKind::BlockDevice: return "a block device";
    case os::FileKind::Socket: return "a socket";
    default: return nullptr;
  }
}

}  // namespace

int openRegularFile(const std::string& path, int& err, std::string* why) {
  auto fail = [&](int code, const std::string& what) {
    err = code;
    if (why) *why = what;
    return -1;
  };
  auto failErrno = [&] {
    // Copied first, since building the message may change errno.
    const int code = errno;
    return fail(code, path + ": " + std::strerror(code));
  };
  auto notRegular = [&](os::FileKind k) {
    const char* kind = kindOf(k);
    return fail(EACCES, path + " is not a regular file" + (kind ? std::string(" but ") + kind : ""));
  };
  // Looked at before it is opened: opening a device can do things of its own.
  os::FileStatus st;
  if (!os::fileStatus(path, &st)) return failErrno();
  if (st.kind != os::FileKind::Regular) return notRegular(st.kind);
  const int fd = os::openFile(path, os::OpenAs::Reading);
  if (fd < 0) return failErrno();
  // The path may have come to name something else between the first look and the open, so the
  // descriptor itself is checked.
  if (!os::openFileStatus(fd, &st) || st.kind != os::FileKind::Regular) {
    // Worked out before the close, which could overwrite errno.
    const int result = st.kind == os::FileKind::Regular ? failErrno() : notRegular(st.kind);
    ::close(fd);
    return result;
  }
  return fd;
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes,
                                                         std::string* why) {
  int err = 0;
  const int fd = openRegularFile(path, err, why);
  if (fd < 0) return std::nullopt;
  auto fail = [&](const std::string& what) -> std::optional<std::vector<std::uint8_t>> {
    ::close(fd);
    if (why) *why = path + ": " + what;
    return std::nullopt;
  };
  os::FileStatus st;
  if (!os::openFileStatus(fd, &st)) return fail(std::strerror(errno));
  if (st.size > maxBytes)
    return fail("too large (" + std::to_string(st.size) + " bytes, at most " + std::to_string(maxBytes) + ")");
  // The size seen here is the ceiling: bytes added to the file later are not read.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.size));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    // A signal before any byte came: `got` is unchanged, so the same stretch is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);  // a file that shrank while it was read keeps what was there
  return data;
}

}  // namespace host
