#pragma once
// Writing a file at a path the user named, without ever destroying what that path stands for.
//   - nothing there, or a regular file: the data goes to a new file beside it, which takes the
//     name only when everything was written (a failed run leaves the old file as it was);
//   - a symbolic link: the same rules apply to what it points at (the link stays), a pipe
//     behind /dev/stdout or /dev/fd/N included;
//   - a FIFO or a character device (/dev/null, a terminal): written through as it is;
//   - anything else (a folder, a block device, a socket, a link to nothing): refused.
#include <cstddef>
#include <cstdio>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // without commit(): a file made here is removed again
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with `error` saying what is wrong with the path, when it cannot be written.
  bool open(const std::string& path, std::string* error);
  std::FILE* stream() const { return file_; }
  // False for FIFOs and the like: whatever was written cannot be gone back to.
  bool seekable() const { return seekable_; }
  // Flushes and closes; the new file takes the name. False, with `error` set, when any write failed.
  bool commit(std::string* error);

 private:
  void abandon();

  std::FILE* file_ = nullptr;
  std::string path_;    // the name the user gave
  std::string target_;  // the file it stands for (a link's target)
  std::string temp_;  // the file being written, when it is not `path_` itself
  bool seekable_ = false;
};

// True when both paths name one existing file, however named (another path to it, a link, a
// hard link): the same device and inode. A tool refuses to write its output over its input.
bool sameFile(const std::string& a, const std::string& b);

// The name of a file beside `target` for its making: target's own name with `suffix`, the name
// before its extension cut back (at a character's boundary) so that the whole stays within the
// 255 bytes a file name may have: an output name of the longest kind still gets its own.
std::string nameBeside(const std::string& target, const std::string& suffix);

// The whole of `data` as the file at `path`, by the rules above.
bool writeOutputFile(const std::string& path, const void* data, std::size_t size, std::string* error);

}  // namespace host
