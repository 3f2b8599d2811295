/*
 * Opens and reads files with the type checked twice: by name before the open, then on the
 * descriptor, since the name may point elsewhere by then. readRegularFile builds on
 * openRegularFile and owns the descriptor it gets, closing it on every way out. Callers of
 * openRegularFile must close theirs.
 */
#include "host/pc/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  // A regular file or an unknown type; the message then leaves out the "but" part.
  return nullptr;
}

}  // namespace

int openRegularFile(const std::string& path, int& err, std::string* why) {
  auto fail = [&](int code, const std::string& what) {
    err = code;
    if (why) *why = what;
    return -1;
  };
  auto failErrno = [&] {
    // Saved first, because building the message may change errno.
    const int code = errno;
    return fail(code, path + ": " + std::strerror(code));
  };
  auto notRegular = [&](mode_t mode) {
    const char* kind = kindOf(mode);
    return fail(EACCES, path + " is not a regular file" + (kind ? std::string(" but ") + kind : ""));
  };
  // Looked at before it is opened: opening a device can do things of its own.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return failErrno();
  if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
  // O_NONBLOCK: should a FIFO have taken the name meanwhile, the open still returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failErrno();
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A mode that is still regular means fstat itself failed. The message is built before the
    // close, which could overwrite errno.
    const int result = S_ISREG(st.st_mode) ? failErrno() : notRegular(st.st_mode);
    ::close(fd);
    return result;
  }
  // O_NONBLOCK was wanted for the open alone; the other status flags stay as they are.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
  // A file of exactly `maxBytes` passes.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
    return fail("too large (" + std::to_string(st.st_size) + " bytes, at most " + std::to_string(maxBytes) + ")");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // read may return less than asked, so it repeats until the measured size is reached. Bytes added
  // to the file since then are left out, which keeps the result within `maxBytes`. An empty file
  // skips the loop and gives an empty vector, not nullopt.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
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
