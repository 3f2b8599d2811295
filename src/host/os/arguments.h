#pragma once
// The program's arguments in UTF-8, as every other string of the program. Windows's C library
// hands them over in the ANSI code page, which cannot hold every file name (a name with "é" or
// "日" would open another file), so there they are read again from the wide command line.
namespace host::os {

// Replaces argc and argv (at the start of main) with the arguments in UTF-8; no-op where they are.
void useUtf8Arguments(int* argc, char*** argv);

}  // namespace host::os
