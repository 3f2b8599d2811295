#pragma once
// The first thing every program here does. A program started with standard input, output or
// error closed would hand descriptor 0, 1 or 2 to the next file it opens, and its console text
// would go into that file (a recording, a WAV, a picture). Each of them that is closed is opened
// on the null device instead, so the program's own files always get descriptors of their own.
// All three then carry bytes as they are (binary on Windows), so the output is the same everywhere.
// A file-size limit (ulimit -f) would kill the program with SIGXFSZ at the write past it, with no
// word and its files under their temporary names; the signal is ignored, so that write fails
// (EFBIG) and goes the way of a full disk.

namespace host {

void openClosedStandardDescriptors();

}  // namespace host
