/*
 * Splits the wide command line again and keeps the UTF-8 arguments in static storage, which argv
 * then points into.
 */
#include "host/os/arguments.h"

#include <windows.h>

#include <string>
#include <vector>

#include "host/os/wide.h"

namespace host::os {

void useUtf8Arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;
  // They live as long as the program.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  // Taken only once texts is complete: growing the vector could move the strings and leave earlier
  // pointers dangling.
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
}

}  // namespace host::os
