// Paths arrive in UTF-8 and go to Windows as wide characters (_wopen, _wstat64, the W calls);
// every descriptor is opened in binary mode and is not inherited by child processes.
#include "host/os/files.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "host/os/wide.h"

namespace host::os {
namespace {

void fill(const struct _stat64& st, FileStatus* status) {
  const unsigned type = st.st_mode & _S_IFMT;
  status->kind = type == _S_IFREG   ? FileKind::Regular
                 : type == _S_IFDIR ? FileKind::Folder
                 : type == _S_IFIFO ? FileKind::Fifo
                 : type == _S_IFCHR ? FileKind::CharDevice
                                    : FileKind::Other;
  status->size = static_cast<std::uint64_t>(st.st_size);
  status->permissions = st.st_mode & 0777;
}

// The Windows error of the last call as errno has it, for the messages that name it.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

bool failWith(DWORD error) {
  errno = errnoOf(error);
  return false;
}

// The C library's stat refuses a folder named with a separator at its end ("data\\"), which
// Windows itself takes; the separators are cut off, but a root's ("C:\\", "\\").
std::wstring statPath(const std::string& path) {
  std::wstring p = widen(path);
  auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  while (p.size() > 1 && separator(p.back()) && !(p.size() == 3 && p[1] == L':')) p.pop_back();
  return p;
}

}  // namespace

// Windows has no symbolic links a program meets by accident here: a link is looked at as what
// it leads to either way.
bool fileStatus(const std::string& path, FileStatus* status, bool) {
  struct _stat64 st {};
  if (_wstat64(statPath(path).c_str(), &st) != 0) return false;
  fill(st, status);
  return true;
}

bool openFileStatus(int fd, FileStatus* status) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return false;
  fill(st, status);
  return true;
}

int openFile(const std::string& path, OpenAs how, unsigned) {
  const std::wstring p = widen(path);
  const int common = _O_BINARY | _O_NOINHERIT;
  const int mode = _S_IREAD | _S_IWRITE;
  switch (how) {
    case OpenAs::Reading: return _wopen(p.c_str(), _O_RDONLY | common);
    case OpenAs::NewFile: return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | common, mode);
    case OpenAs::Replacing:
    case OpenAs::Log: return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | common, mode);
    case OpenAs::Existing: return _wopen(p.c_str(), _O_WRONLY | common);
  }
  errno = EINVAL;
  return -1;
}

void setPermissions(int, unsigned) {}

// The position is kept by hand: a write at an offset moves it on Windows.
long long writeAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const long long here = _lseeki64(fd, 0, SEEK_CUR);
  if (here < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const int n = _write(fd, data, static_cast<unsigned>(size));
  _lseeki64(fd, here, SEEK_SET);
  return n;
}

bool descriptorOpen(int fd) { return _get_osfhandle(fd) != -1; }

void useBinaryStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

void ignoreFileSizeLimitSignal() {}

void ignoreBrokenPipeSignal() {}

int openNullDevice(bool forWriting) { return _wopen(L"NUL", (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY); }

std::string resolvedPath(const std::string& path) {
  wchar_t* full = _wfullpath(nullptr, widen(path).c_str(), 0);
  if (!full) return "";
  const std::string out = narrow(full);
  std::free(full);
  return out;
}

bool replaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  return failWith(GetLastError());
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0)) return 0;
  failWith(GetLastError());
  return errno;
}

bool removeFile(const std::string& path) { return _wunlink(widen(path).c_str()) == 0; }

bool sameFile(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return identity(a, &ia) && identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

int processId() { return _getpid(); }

}  // namespace host::os
