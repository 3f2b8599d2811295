/*
 * Tries candidate folders in a fixed order and hands the first that fits to setDosFolder, which
 * later opens by DOS name resolve against. A folder named by the caller ends the search either
 * way: it is taken or refused, with no fallback.
 */
#include "host/pc/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/os/files.h"
#include "host/os/folders.h"
#include "host/pc/dosfile.h"

namespace host {
namespace {

bool isFolder(const std::string& path, std::string* why = nullptr) {
  os::FileStatus st;
  if (!os::fileStatus(path, &st)) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  // Set even when the path turns out to be a folder, so `why` means something only beside a false
  // result.
  if (why) *why = "not a folder";
  return st.kind == os::FileKind::Folder;
}

}  // namespace

bool useDataFolder(const std::string& dir, std::string* error) {
  if (!dir.empty()) {
    std::string why;
    if (!isFolder(dir, &why)) {
      if (error) *error = "cannot use " + dir + " as the data's folder: " + why;
      return false;
    }
    setDosFolder(dir, true);
    return true;
  }
  const std::string here = os::currentFolder();
  if (isFolder(here + "/data")) {
    setDosFolder(here, true);
    return true;
  }
  // Beside the program (a build tree), else where an installed program (PREFIX/bin/afterglow)
  // has it: PREFIX/share/afterglow/data.
  const std::string own = os::programFolder();
  const std::string installed = own.empty() ? "" : os::parentFolder(own) + "/share/afterglow";
  // An unknown program folder leaves both entries empty; without the check, "" + "/data" would
  // test /data at the root.
  for (const std::string& folder : {own, installed})
    if (!folder.empty() && isFolder(folder + "/data")) {
      setDosFolder(folder, true);
      return true;
    }
  if (own.empty()) std::fprintf(stderr, "no data folder in %s\n", here.c_str());
  else std::fprintf(stderr, "no data folder in %s, %s or %s\n", here.c_str(), own.c_str(), installed.c_str());
  setDosFolder(here, true);
  return true;
}

}  // namespace host
