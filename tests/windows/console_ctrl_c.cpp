// Ctrl+C as the console sends it, for the Windows tests: console_ctrl_c MARK PROGRAM [ARGS...]
// runs PROGRAM in this console and, once the file MARK exists (the program is under way), sends
// CTRL_C_EVENT to every process of the console, which this one ignores. Exits with the program's
// status; 124 when it ended before MARK came, 125 when the console took no event (wine has a
// console only on a terminal).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// CommandLineToArgvW's reading of each argument after the first two, as given to us.
std::wstring restOfCommandLine() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring line;
  for (int i = 2; i < count; ++i) {
    std::wstring arg = args[i], quoted = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++slashes;
        continue;
      }
      quoted.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
      slashes = 0;
      quoted += c;
    }
    quoted.append(slashes * 2, L'\\');
    line += (i > 2 ? L" " : L"") + quoted + L"\"";
  }
  LocalFree(args);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: console_ctrl_c MARK PROGRAM [ARGS...]\n");
    return 2;
  }
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
  std::wstring line = restOfCommandLine();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "console_ctrl_c: cannot start %s\n", argv[2]);
    return 2;
  }
  // The mark, for two minutes at most.
  bool marked = false;
  for (int i = 0; i < 6000 && !marked; ++i) {
    marked = GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES;
    if (!marked && WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  int status = 124;
  if (marked && !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "console_ctrl_c: the console took no Ctrl+C (error %lu)\n", GetLastError());
    status = 125;
  } else if (marked && WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    status = static_cast<int>(code);
  }
  if (WaitForSingleObject(child.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 1);
    if (status != 125) status = 124;
  }
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return status;
}
