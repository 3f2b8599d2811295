// Helpers on Windows: CreateProcessW with a command line quoted so that CommandLineToArgvW (and
// the C library's start-up) gives back each argument as it was, whatever it holds. Each child
// runs in a job object of its own that ends with this program (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE:
// the job goes when its last handle, ours, closes, however this program ends), and in a console
// process group of its own (the console's Ctrl+C reaches this program only). Our end of each
// input pipe is overlapped, so that a write is waited for in steps and given up on as on Linux;
// the second input reaches the child as its descriptor 3, handed over the way the C library
// passes descriptors to its children. Pages are always copied (Windows has no vmsplice).
#include "host/capture/child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "host/os/wide.h"

namespace host {
namespace {

// A handle, closed with its owner.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) { reset(h); }
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

constexpr DWORD kPipeBytes = 1 << 20;
// The child's descriptor numbers of its input pipes, which name them while they are open.
constexpr int kInput = 0, kSecondInput = 3;
constexpr UINT kEndedCode = 1;  // the exit code of a helper this program had to end

std::atomic<unsigned> pipeCount{0};
// Children start one at a time: the handles one is given are inheritable only while it starts,
// so that no other child inherits them (and keeps a pipe open that should end).
std::mutex starting;

// A pipe from this program to a child: our end overlapped, theirs the child's to read.
bool inputPipe(Handle* ours, Handle* theirs) {
  wchar_t name[80];
  std::swprintf(name, 80, L"\\\\.\\pipe\\afterglow-%lu-%u", GetCurrentProcessId(), pipeCount++);
  ours->reset(CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBytes, kPipeBytes, 0,
                               nullptr));
  if (!*ours) return false;
  theirs->reset(CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(*theirs);
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a blank or a quote (or
// is empty); inside the quotes a quote is escaped, and so are the backslashes before a quote.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++slashes;
    if (i == arg.size()) {
      out.append(slashes * 2, L'\\');
      break;
    }
    out.append(arg[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    out += arg[i];
  }
  return out + L"\"";
}

// The program's name is read up to its closing quote, with no escapes (and no file name holds a
// quote); each argument after it as quoted() writes it.
std::wstring commandLine(const std::vector<std::string>& args) {
  std::wstring line = L"\"" + os::widen(args[0]) + L"\"";
  for (std::size_t i = 1; i < args.size(); ++i) line += L" " + quoted(os::widen(args[i]));
  return line;
}

// Our environment with `env`'s entries in place of those of the same names (which Windows
// compares without regard to case).
std::wstring environmentWith(const std::vector<std::string>& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) entries.emplace_back(e);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& mine : env) {
    const std::wstring entry = os::widen(mine), name = entry.substr(0, entry.find(L'=') + 1);
    std::erase_if(entries, [&](const std::wstring& e) { return _wcsnicmp(e.c_str(), name.c_str(), name.size()) == 0; });
    entries.push_back(entry);
  }
  std::wstring block;
  for (const auto& e : entries) block += e + L'\0';
  return block + L'\0';
}

// Descriptor 3 of the child's C library: its start-up takes the descriptors it inherits from a
// table in STARTUPINFO (a count, a flags byte each, then a handle each); 0 to 2 are left to the
// standard handles.
std::vector<BYTE> descriptorTable(HANDLE third) {
  constexpr int kCount = 4;
  constexpr BYTE kOpenPipe = 0x01 | 0x08;  // open, a pipe
  std::vector<BYTE> table(sizeof(int) + kCount * (1 + sizeof(HANDLE)));
  const int count = kCount;
  std::memcpy(table.data(), &count, sizeof count);
  table[sizeof(int) + kSecondInput] = kOpenPipe;
  for (int i = 0; i < kCount; ++i) {
    const HANDLE h = i == kSecondInput ? third : INVALID_HANDLE_VALUE;
    std::memcpy(table.data() + sizeof(int) + kCount + i * sizeof(HANDLE), &h, sizeof h);
  }
  return table;
}

HANDLE nullDevice(DWORD access) {
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool inheritable(HANDLE h) { return SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0; }

}  // namespace

struct ChildProcess::SystemParts {
  Handle process, job, input, secondInput, output, errors;
  Handle written{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // an input write is done
  std::wstring errorsPath;

  // Everything in its job ends now.
  void endNow() {
    if (job) TerminateJobObject(job.get(), kEndedCode);
    else if (process) TerminateProcess(process.get(), kEndedCode);
  }
};

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0 && system_) {
    system_->endNow();
    WaitForSingleObject(system_->process.get(), 10000);
  }
}

bool ChildProcess::start(const std::vector<std::string>& args, bool withInput, bool withOutput,
                         const std::vector<std::string>& env, bool withSecondInput) {
  if (args.empty()) return false;
  program_ = args[0].substr(args[0].find_last_of("/\\") + 1);
  system_ = std::make_unique<SystemParts>();
  SystemParts& s = *system_;
  // Its standard error goes to a temporary file that goes when its last handle closes.
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD folderLength = GetTempPathW(MAX_PATH + 1, folder);
  if (folderLength == 0 || folderLength > MAX_PATH || !GetTempFileNameW(folder, L"agl", 0, name)) return false;
  s.errorsPath = name;
  s.errors.reset(CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!s.errors) {
    DeleteFileW(name);
    return false;
  }
  // The child's ends: its input (or nothing), its output (or nothing), its descriptor 3.
  Handle in, out, third;
  if (withInput) {
    if (!inputPipe(&s.input, &in)) return false;
  } else {
    in.reset(nullDevice(GENERIC_READ));
  }
  if (withSecondInput && !inputPipe(&s.secondInput, &third)) return false;
  if (withOutput) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, kPipeBytes)) return false;
    s.output.reset(readEnd);
    out.reset(writeEnd);
  } else {
    out.reset(nullDevice(GENERIC_WRITE));
  }
  if (!in || !out) return false;
  s.job.reset(CreateJobObjectW(nullptr, nullptr));
  if (s.job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(s.job.get(), JobObjectExtendedLimitInformation, &limit, sizeof limit)) s.job.reset();
  }

  std::wstring line = commandLine(args);
  std::wstring environment = environmentWith(env);
  std::vector<BYTE> table = withSecondInput ? descriptorTable(third.get()) : std::vector<BYTE>{};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = s.errors.get();
  startup.cbReserved2 = static_cast<WORD>(table.size());
  startup.lpReserved2 = table.empty() ? nullptr : table.data();
  PROCESS_INFORMATION started{};
  {
    std::lock_guard<std::mutex> hold(starting);
    bool handed = inheritable(in.get()) && inheritable(out.get()) && inheritable(s.errors.get());
    if (third) handed = handed && inheritable(third.get());
    // Suspended until it is in its job, so that nothing it starts is outside it.
    const bool ok = handed && CreateProcessW(os::widen(args[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                                             CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                                             environment.data(), nullptr, &startup, &started);
    // The child has its own copies now; ours go before another child can start.
    in.reset();
    out.reset();
    third.reset();
    SetHandleInformation(s.errors.get(), HANDLE_FLAG_INHERIT, 0);
    if (!ok) return false;
  }
  s.process.reset(started.hProcess);
  // A job it cannot join (this program's own job refuses) leaves it ended by its process alone.
  if (s.job && !AssignProcessToJobObject(s.job.get(), started.hProcess)) s.job.reset();
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  pid_ = static_cast<int>(started.dwProcessId);
  progress_.latest(std::chrono::steady_clock::now());
  input_ = withInput ? kInput : -1;
  secondInput_ = withSecondInput ? kSecondInput : -1;
  inputCapacity_ = withInput ? kPipeBytes : 0;
  return true;
}

void ChildProcess::closeSecondInput() {
  if (system_) system_->secondInput.reset();
  secondInput_ = -1;
}

void ChildProcess::closeInput() {
  closeSecondInput();
  if (system_) system_->input.reset();
  input_ = -1;
}

InputWrite ChildProcess::writeTo(int fd, const std::uint8_t* data, std::size_t size, StopCount stops,
                                 const HelperLimits& limits, bool) {
  if (fd < 0 || !system_) return InputWrite::Closed;
  const HANDLE pipe = (fd == kSecondInput ? system_->secondInput : system_->input).get();
  if (!pipe) return InputWrite::Closed;
  WaitRule rule(stops, limits, WaitRule::Clock::now, &progress_);
  LifeWatch life(pid_);
  OVERLAPPED write{};
  write.hEvent = system_->written.get();
  // A piece at most a pipe's worth, so that a child taking a large frame slowly shows progress.
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, kPipeBytes));
    if (!WriteFile(pipe, data, piece, nullptr, &write) && GetLastError() != ERROR_IO_PENDING) return InputWrite::Closed;
    while (WaitForSingleObject(write.hEvent, 50) == WAIT_TIMEOUT) {
      lookForLife(life, rule);
      const WaitRule::Verdict verdict = rule.check();
      if (verdict != WaitRule::Verdict::Wait) {
        // The write is taken back before `data` is the caller's again.
        DWORD ignored = 0;
        CancelIoEx(pipe, &write);
        GetOverlappedResult(pipe, &write, &ignored, TRUE);
        return verdict == WaitRule::Verdict::Stopped ? InputWrite::Stopped : InputWrite::Hung;
      }
      if (rule.longWithoutProgress()) sayWaitingFor(name(), limits, "taken");
    }
    DWORD n = 0;
    if (!GetOverlappedResult(pipe, &write, &n, FALSE)) return InputWrite::Closed;
    data += n;
    size -= n;
    rule.progressed();
  }
  return InputWrite::Written;
}

long ChildProcess::readOutput(std::uint8_t* buffer, std::size_t size) {
  if (!system_ || !system_->output) return -1;
  DWORD n = 0;
  if (ReadFile(system_->output.get(), buffer, static_cast<DWORD>(std::min<std::size_t>(size, kPipeBytes)), &n, nullptr))
    return static_cast<long>(n);
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

ChildExit ChildProcess::wait(StopCount stops, const HelperLimits& limits) {
  ChildExit result;
  if (pid_ <= 0 || !system_) return result;
  SystemParts& s = *system_;
  WaitRule rule(stops, limits, WaitRule::Clock::now, &progress_);
  LifeWatch life(pid_);
  bool asked = false, killed = false;
  result.how = ChildExit::Exited;
  while (WaitForSingleObject(s.process.get(), 5) == WAIT_TIMEOUT) {
    if (!asked) lookForLife(life, rule);
    const WaitRule::Verdict verdict = rule.check();
    // Alive, working, but writing nothing (a spin once its input closed): the user is told.
    if (!asked && verdict == WaitRule::Verdict::Wait && rule.longWithoutProgress()) sayWaitingFor(name(), limits, "written");
    // Asked to end with a Ctrl+Break to its console group (ffmpeg then closes its file properly;
    // without a console, or under wine, nothing comes of it) at a stop or when it hangs; ended
    // when the grace runs out after that (or at a second stop).
    if (!asked && (rule.stopAsked() || verdict != WaitRule::Verdict::Wait)) {
      result.how = rule.stopping() ? ChildExit::EndedOnStop : ChildExit::EndedHung;
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
      rule.askedToEnd();
      asked = true;
    } else if (asked && !killed && verdict == WaitRule::Verdict::Stopped) {
      s.endNow();
      killed = true;
    }
  }
  // Whatever the child left running in its job goes with it when it had to be ended.
  if (result.how != ChildExit::Exited) s.endNow();
  DWORD code = 0;
  GetExitCodeProcess(s.process.get(), &code);
  pid_ = -1;
  if (result.how == ChildExit::Exited) {
    // An exception's code (0xC...) is the way Windows ends a program that crashed.
    result.how = code >= 0xC0000000u ? ChildExit::Signalled : ChildExit::Exited;
    result.status = static_cast<int>(code);
  }
  return result;
}

std::string ChildProcess::errors(std::size_t limit) const {
  if (!system_ || system_->errorsPath.empty()) return {};
  const HANDLE file = CreateFileW(system_->errorsPath.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > limit) text = "..." + text.substr(text.size() - limit);
  return text;
}

std::string endingName(int status) {
  char text[32];
  std::snprintf(text, sizeof text, "exception 0x%08x", static_cast<unsigned>(status));
  return text;
}

// PATH's folders in order (an entry may be quoted), as the command prompt looks, but not in the
// current folder first: a program found there would be whatever the folder holds.
std::string findOnPath(const char* name) {
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  const std::wstring file = os::widen(name) + L".exe";
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L';', start), path.size());
    std::wstring dir = path.substr(start, end - start);
    std::erase(dir, L'"');
    if (!dir.empty()) {
      const std::wstring candidate = dir + (dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + file;
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return os::narrow(candidate);
    }
    start = end + 1;
  }
  return {};
}

std::size_t pipeCapacityOnOffer() { return kPipeBytes; }

bool processGone(long pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace host
