/*
 * Answers where the program and its current folder are, and handles paths as plain strings split
 * at '/'.
 */
#include "host/os/folders.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>

namespace host::os {

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length has to come from n.
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

std::string currentFolder() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

std::string newFolder(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so it works on this copy, which then holds the real
  // name.
  std::string path = prefix + "XXXXXX";
  return mkdtemp(path.data()) ? path : "";
}

std::string parentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace host::os
