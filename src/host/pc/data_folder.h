#pragma once
// Finding the folder that holds the show's data/ folder, wherever the program was started from.
#include <string>

namespace host {

// Makes the DOS folder (host/pc/dosfile.h) `dir` when given; else the current directory when it
// holds data/; else the program's own folder when that does (a build run from anywhere); else
// ../share/afterglow from the program's folder when that does (an installed program); else the
// current directory, after saying where data/ was looked for. Files that cannot be opened are
// named on standard error from then on. False, with `error` set, when `dir` is not a folder.
bool useDataFolder(const std::string& dir, std::string* error);

}  // namespace host
