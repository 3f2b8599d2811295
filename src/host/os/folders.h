#pragma once
// Where the program is: its own folder (the data folder is looked for beside it) and the current
// one. Each operating system's form is in its folder (posix/, windows/), chosen by the build.
#include <string>

namespace host::os {

// The folder holding the running program, as a path in UTF-8; empty when it cannot be told.
std::string programFolder();
// The current folder, in UTF-8; "." when it cannot be told.
std::string currentFolder();
// The path does not depend on the current folder ("/..." here; "C:\\...", "\\\\server\\..." on Windows).
bool isAbsolutePath(const std::string& path);
// A new folder named `prefix` and six characters of its own, which only this user may enter
// (mkdtemp); its path, or empty with errno set.
std::string newFolder(const std::string& prefix);
// The folder holding `path` (its last separator cut off: '/', and on Windows '\\' too).
std::string parentFolder(const std::string& path);

}  // namespace host::os
