#include "host/os/folders.h"

#include <windows.h>

#include <cerrno>
#include <vector>

#include "host/os/wide.h"

namespace host::os {

std::string programFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      const std::string exe = narrow(std::wstring(path.data(), n));
      const std::size_t cut = exe.find_last_of("\\/");
      return cut == std::string::npos ? "" : exe.substr(0, cut);
    }
    path.resize(path.size() * 2);  // a long path: try again with room for it
  }
}

std::string currentFolder() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return ".";
  std::wstring cwd(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, cwd.data());
  if (got == 0 || got >= n) return ".";
  cwd.resize(got);
  return narrow(cwd);
}

// A folder made by this user is only this user's by the default rights of the temporary folders
// it is made in. A name already taken is tried again with other characters.
std::string newFolder(const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      path += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
    const DWORD why = GetLastError();
    if (why != ERROR_ALREADY_EXISTS) {
      errno = why == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
      return "";
    }
  }
  errno = EEXIST;
  return "";
}

std::string parentFolder(const std::string& path) { return path.substr(0, path.find_last_of("/\\")); }

// "C:\...", and a path from the root of the current drive ("\data", "/data", as wine takes a
// Unix path); "\\server\share" starts that way too. "C:data" is relative to C:'s current folder.
bool isAbsolutePath(const std::string& path) {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (!path.empty() && slash(path[0])) return true;
  return path.size() >= 3 && path[1] == ':' && slash(path[2]);
}

}  // namespace host::os
