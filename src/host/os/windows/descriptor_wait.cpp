// Windows has no poll for the C library's descriptors: a pipe is peeked at until it holds input,
// a console is waited on as a handle, and output is taken as always having room (a console or a
// pipe's writer is not held up by a stop of its reader as a terminal is by Ctrl+S).
#include "host/os/descriptor_wait.h"

#include <io.h>
#include <windows.h>

namespace host::os {

Wait waitForDescriptor(int fd, bool output, int timeoutMs) {
  if (output) return Wait::Ready;
  const intptr_t os = _get_osfhandle(fd);
  if (os == -1) return Wait::Unsupported;
  const HANDLE h = reinterpret_cast<HANDLE>(os);
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
      for (;;) {
        DWORD available = 0;
        // A pipe whose writer went away reads as its end: the read says so.
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0) return Wait::Ready;
        if (timeoutMs >= 0 && GetTickCount64() >= until) return Wait::TimedOut;
        Sleep(10);
      }
    }
    case FILE_TYPE_CHAR: {
      const DWORD got = WaitForSingleObject(h, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
      return got == WAIT_OBJECT_0 ? Wait::Ready : got == WAIT_TIMEOUT ? Wait::TimedOut : Wait::Unsupported;
    }
    default: return Wait::Ready;  // a file: reads never wait
  }
}

std::size_t pipeAtomicWrite() { return 4096; }

}  // namespace host::os
