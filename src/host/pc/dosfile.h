#pragma once
// DOS file names and error codes on the host: "data\\name.pcx" resolves to data/name.pcx under
// the DOS folder (the current directory unless set). A name never escapes that folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// DOS error codes the host's file errors map to.
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;

// The host path for a DOS name, or nothing when the name is empty, absolute, or would leave the
// current directory (a ".." component).
std::optional<std::string> resolveDosPath(const char* dosName);

// Where DOS names resolve from now on ("" for the current directory). With `report`, every file
// that cannot be opened is named on standard error with the host path it was looked for at.
void setDosFolder(const std::string& folder, bool report);
// The host path a DOS name stands for (below the DOS folder), or nothing as for resolveDosPath.
std::optional<std::string> dosHostPath(const char* dosName);

// Maps an errno value to one of the DOS codes above.
int dosErrorFromErrno(int err);

// A DOS-style file handle over a host file (open read-only, seek, read, close).
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  int open(const char* dosName);                 // 0 or a DOS error code
  // The same for a file named the host's way (a tool's argument): any path, taken as it is.
  int openHostPath(const std::string& path);
  int seekEnd(std::uint32_t& length);            // 0 or a DOS error code
  int seekStart();                               // 0 or a DOS error code
  int read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead);  // 0 or a DOS error code
  int close();                                   // 0 or a DOS error code
  bool isOpen() const { return fd_ >= 0; }

 private:
  int openPath(const std::string& path, const char* reportedName);

  int fd_ = -1;
};

// Reads a whole file named the DOS way when it is a regular file of at most `maxBytes`; nothing,
// with `why` saying what is wrong, otherwise.
std::optional<std::vector<std::uint8_t>> readDosFile(const char* dosName, std::size_t maxBytes, std::string* why);

}  // namespace host
