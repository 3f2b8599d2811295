#pragma once
// Files and descriptors as each system has them: what a path names, opening for each of the
// host's purposes (close-on-exec, and on Windows in binary mode through a wide-character path, so
// that any UTF-8 file name opens), writing at an offset, replacing and renaming. The descriptors
// are the C library's, so read, write, lseek, close and fdopen take them as they are.
#include <cstddef>
#include <cstdint>
#include <string>

namespace host::os {

enum class FileKind { Regular, Folder, Fifo, CharDevice, BlockDevice, Socket, Link, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  unsigned permissions = 0;  // the mode's permission bits where the system has them
};

// What `path` names; with `followLinks` false a symbolic link is looked at itself. False, with
// errno set, when it cannot be looked at (ENOENT: nothing there).
bool fileStatus(const std::string& path, FileStatus* status, bool followLinks = true);
bool openFileStatus(int fd, FileStatus* status);

enum class OpenAs {
  Reading,    // an existing file, read only; a FIFO that took the name does not hold the open up
  NewFile,    // created, never an existing name (nor a link's)
  Replacing,  // created or emptied
  Existing,   // written as it is (a FIFO or device), not created; waits for a FIFO's reader
  Log,        // created or emptied, never waiting for a reader
};
// A descriptor, or -1 with errno set.
int openFile(const std::string& path, OpenAs how, unsigned permissions = 0644);
// Gives the file these permission bits (a replacement keeps the old file's); no-op where none.
void setPermissions(int fd, unsigned permissions);
// Like pwrite: bytes written at `offset` (the descriptor's position left as it was), or -1.
long long writeAt(int fd, const void* data, std::size_t size, std::int64_t offset);
// The descriptor is open (a closed standard descriptor is opened on the null device).
bool descriptorOpen(int fd);
int openNullDevice(bool forWriting);
// The standard descriptors carry bytes as they are (no CR added before LF on Windows), and a
// console shows the UTF-8 they are written in.
void useBinaryStandardDescriptors();
// A write past a file-size limit (ulimit -f) fails with EFBIG instead of killing the program with
// SIGXFSZ; Windows has no such signal.
void ignoreFileSizeLimitSignal();
// A write to a pipe whose reader went away fails (EPIPE) instead of killing the program with
// SIGPIPE; Windows has no such signal.
void ignoreBrokenPipeSignal();
// The absolute path with every link followed; empty, with errno set, when there is none.
std::string resolvedPath(const std::string& path);
// `to` becomes `from`, replacing what was there. False with errno set.
bool replaceFile(const std::string& from, const std::string& to);
// Renames unless `to` is taken: 0, or the errno (EEXIST when taken).
int renameNoReplace(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
// Both paths name one file (by any names: links, hard links).
bool sameFile(const std::string& a, const std::string& b);
int processId();

}  // namespace host::os
