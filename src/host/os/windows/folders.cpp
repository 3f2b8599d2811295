#include "host/os/folders.h"

#include <windows.h>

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

bool isAbsolutePath(const std::string& path) {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && slash(path[0]) && slash(path[1])) return true;  // \\server\share, \\?\...
  return path.size() >= 3 && path[1] == ':' && slash(path[2]);
}

}  // namespace host::os
