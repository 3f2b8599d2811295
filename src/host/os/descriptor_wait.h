#pragma once
// Waiting for the console's descriptors: input to read, room for output.
#include <cstddef>

namespace host::os {

enum class Wait { Ready, TimedOut, Interrupted, Unsupported };

// Waits until `fd` has input to read (or, with `output`, takes more), at most `timeoutMs`
// milliseconds (-1: no limit). A stop event cuts the wait short (Interrupted).
Wait waitForDescriptor(int fd, bool output, int timeoutMs);
// Bytes a pipe with room, as that wait reports it, takes without waiting.
std::size_t pipeAtomicWrite();

}  // namespace host::os
