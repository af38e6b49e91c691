/*
 * Starts child processes on Windows with CreateProcessW and waits for them. spawn_child resolves
 * the program, quotes the arguments into one command line and builds an edited Unicode environment
 * block. It gives the child NUL as input and, for output, capture pipes, NUL or copies of the
 * parent's own streams. Inheritance is limited to exactly those handles through an attribute list.
 * A Process keeps the process handle, used by wait and try_wait and closed by the destructor, and
 * caches the exit code once read. run_capture drains standard error on a second thread while
 * reading standard output, then waits for the child.
 */
#include "platform/process.hpp"

#include "platform/win_error.hpp"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <thread>
#include <vector>

namespace kelvoran::platform {
namespace {

// Quotes one argument so that CommandLineToArgvW and the C runtime read it back unchanged.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
  // Text with no blank, tab, newline, vertical tab or quote goes in bare. An empty argument still
  // gets quoted as "", so it is not lost.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      cmd.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      cmd.append(backslashes * 2 + 1, L'\\');
      cmd += L'"';
    } else {
      cmd.append(backslashes, L'\\');
      cmd += *it;
    }
  }
  cmd += L'"';
}

// Case-insensitive ordinal comparison, independent of the user's locale.
bool iequal(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Builds the block CreateProcessW reads: NAME=value entries, each ended by NUL, and one more NUL
// after the last. Inherited entries whose name matches env_remove or env_set are dropped,
// case-insensitively, and then the env_set entries are appended.
std::wstring build_environment(const ProcessSpec& spec) {
  std::vector<std::wstring> removed;
  for (const auto& r : spec.env_remove) removed.push_back(widen_utf8(r));
  for (const auto& [k, v] : spec.env_set) removed.push_back(widen_utf8(k));

  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* e = env; e && *e; e += wcslen(e) + 1) {
    std::wstring entry(e);
    // Entries such as "=C:=C:\\dir" start with '='; their name runs to the second '='.
    std::size_t eq = entry.find(L'=', 1);
    std::wstring name = entry.substr(0, eq);
    bool drop = false;
    for (const auto& r : removed)
      if (iequal(name, r)) drop = true;
    if (!drop) {
      block += entry;
      block += L'\0';
    }
  }
  if (env) FreeEnvironmentStringsW(env);
  for (const auto& [k, v] : spec.env_set) {
    block += widen_utf8(k) + L"=" + widen_utf8(v);
    block += L'\0';
  }
  // An empty block still gets two NULs, the form of an empty list.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// Closes on scope exit. reset closes early, which run_capture uses for the write ends the parent
// must give up.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

HANDLE open_null(bool write) {
  // The handle is inheritable, so it can be given to the child as a standard handle.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &sa, OPEN_EXISTING, 0, nullptr);
}

// An inheritable duplicate of one of this process's handles; null when there is none.
HANDLE inheritable_copy(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

struct Started {
  HANDLE process;
  DWORD pid;
};

std::expected<Started, std::string> spawn_child(const ProcessSpec& spec, HANDLE out, HANDLE err) {
  // Checked first, because CreateProcessW reads each wide text only up to NUL.
  if (spec_holds_nul(spec)) return std::unexpected(system_error_text(ERROR_INVALID_PARAMETER));
  auto program = find_program(spec.program);
  if (!program) return std::unexpected(system_error_text(ERROR_FILE_NOT_FOUND));

  // The resolved path is the application name. The command line starts with the name as given,
  // which the child reads as its first argument.
  std::wstring app = program->wstring();
  std::wstring cmd;
  append_quoted(cmd, spec.program.wstring());
  for (const auto& a : spec.args) {
    cmd += L' ';
    append_quoted(cmd, widen_utf8(a));
  }
  std::wstring env = build_environment(spec);
  std::wstring dir = spec.working_dir.wstring();

  Handle null_in, null_out, null_err, inherited_out, inherited_err;
  null_in.h = open_null(false);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in.h;
  // Callers pass both capture handles or neither, and only out is tested. run_capture passes both,
  // start_process neither.
  if (out) {
    si.hStdOutput = out;
    si.hStdError = err;
  } else if (spec.output == ChildOutput::Discard) {
    null_out.h = open_null(true);
    null_err.h = open_null(true);
    si.hStdOutput = null_out.h;
    si.hStdError = null_err.h;
  } else {
    // Inheritable copies of this process's own output (a window program may have none).
    inherited_out.h = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    inherited_err.h = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    si.hStdOutput = inherited_out.h;
    si.hStdError = inherited_err.h;
  }

  // Only this child's own three handles are inherited: without the list a child
  // started at the same moment from another thread would also get the pipe ends
  // of this one, and a reader of this child's output would wait for both to end.
  std::vector<HANDLE> handles;
  // Each handle is listed once, even when two standard slots share it; null and invalid handles
  // are left out.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
    if (h && h != INVALID_HANDLE_VALUE && std::find(handles.begin(), handles.end(), h) == handles.end())
      handles.push_back(h);
  SIZE_T size = 0;
  // This first call only reports the storage size for one attribute. It is expected to fail, and
  // its result is ignored.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return std::unexpected(system_error_text(GetLastError()));
  // Deletes the list on every return path once it has been initialised.
  struct ListEnd {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListEnd() { DeleteProcThreadAttributeList(list); }
  } list_end{attributes};
  if (!handles.empty() &&
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr))
    return std::unexpected(system_error_text(GetLastError()));
  STARTUPINFOEXW six{};
  six.StartupInfo = si;
  // cb must give the extended size, or the attribute list is not read.
  six.StartupInfo.cb = sizeof six;
  six.lpAttributeList = attributes;

  PROCESS_INFORMATION pi{};
  // Inheritance is turned on only when there is a list to limit it. cmd.data() gives a writable
  // buffer, which CreateProcessW may modify. The block is wide text, hence
  // CREATE_UNICODE_ENVIRONMENT. CREATE_NO_WINDOW keeps a console child from opening a window.
  BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, handles.empty() ? FALSE : TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                           env.data(), dir.empty() ? nullptr : dir.c_str(), &six.StartupInfo, &pi);
  if (!ok) return std::unexpected(system_error_text(GetLastError()));
  // Only the process handle is kept for waiting; the thread handle is closed at once.
  CloseHandle(pi.hThread);
  return Started{pi.hProcess, pi.dwProcessId};
}

// Any existing entry that is not a folder counts; the file's type or contents are not checked.
bool is_file(const std::wstring& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads until ReadFile fails or returns 0 bytes. Once every write end has closed, the read fails
// on the broken pipe and the loop ends.
void read_all(HANDLE h, std::string* sink) {
  char buf[8192];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::filesystem::path& name) {
  std::wstring n = name.wstring();
  if (n.empty()) return std::nullopt;
  // A slash, backslash or drive colon makes it a path, returned without checking.
  if (n.find_first_of(L"\\/:") != std::wstring::npos) return name;
  std::vector<std::wstring> names{n};
  // Without an extension, name.exe is tried before the bare name in each folder. Example: tool
  // tries tool.exe, then tool.
  if (!name.has_extension()) names.insert(names.begin(), n + L".exe");

  std::vector<std::wstring> dirs;
  wchar_t sys[MAX_PATH + 1];
  UINT len = GetSystemDirectoryW(sys, MAX_PATH + 1);
  // The system folders come before PATH. The current folder is searched only if PATH names it.
  if (len > 0 && len <= MAX_PATH) {
    std::wstring s(sys, len);
    dirs.push_back(s);
    // PowerShell lives below the system folder, not in it.
    dirs.push_back(s + L"\\WindowsPowerShell\\v1.0");
  }
  DWORD need = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (need > 0) {
    // need includes the terminator and got does not, so the resize drops the NUL.
    std::wstring path(need, L'\0');
    DWORD got = GetEnvironmentVariableW(L"PATH", path.data(), need);
    path.resize(got);
    std::size_t start = 0;
    // Using <= lets a trailing ';' yield one last empty entry, which is then skipped.
    while (start <= path.size()) {
      std::size_t semi = path.find(L';', start);
      std::wstring dir = path.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
      // A quoted PATH entry such as "C:\x y" loses its quotes.
      if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
      if (!dir.empty()) dirs.push_back(dir);
      if (semi == std::wstring::npos) break;
      start = semi + 1;
    }
  }
  // Every name is tried in one folder before the next folder, so folder order wins over name
  // order.
  for (const auto& d : dirs)
    for (const auto& candidate : names) {
      std::wstring full = d;
      // full is never empty here: empty PATH entries were skipped, and the system folder has at
      // least one character.
      if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
      full += candidate;
      if (is_file(full)) return std::filesystem::path(full);
    }
  return std::nullopt;
}

std::optional<std::string> environment_variable(const std::string& name) {
  std::wstring wname = widen_utf8(name);
  DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  // 0 means the variable is unset. An empty value still needs 1 for its terminator.
  if (need == 0) return std::nullopt;
  std::wstring value(need, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), need);
  // A value that grew between the two calls gives nothing rather than a cut text.
  if (got >= need) return std::nullopt;
  value.resize(got);
  if (value.empty()) return std::string();
  // WC_ERR_INVALID_CHARS makes both passes fail instead of substituting U+FFFD.
  int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()),
                                nullptr, 0, nullptr, nullptr);
  if (len <= 0) return std::nullopt;  // unpaired surrogates: not valid Unicode
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()), out.data(), len,
                      nullptr, nullptr);
  return out;
}

// other is left without a handle, so only one Process ever closes it.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      handle_(std::exchange(other.handle_, nullptr)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Only the old handle is closed. Its child keeps running, and the system frees the ended
    // process once all its handles are closed.
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    pid_ = std::exchange(other.pid_, 0);
    handle_ = std::exchange(other.handle_, nullptr);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

// Closes the handle only; the child keeps running.
Process::~Process() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

// Validity depends on the handle, not the pid, since every wait needs the handle.
bool Process::valid() const { return handle_ != nullptr; }

std::expected<int, std::string> Process::wait() {
  if (exit_code_) return *exit_code_;
  if (!handle_) return std::unexpected(system_error_text(ERROR_INVALID_HANDLE));
  // On WAIT_FAILED the last error describes the failure read here.
  if (WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(system_error_text(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(static_cast<HANDLE>(handle_), &code))
    return std::unexpected(system_error_text(GetLastError()));
  // The DWORD is cast, so codes above INT_MAX become negative. Example: 0xC0000005 becomes
  // -1073741819.
  exit_code_ = static_cast<int>(code);
  return *exit_code_;
}

std::expected<std::optional<int>, std::string> Process::try_wait() {
  if (exit_code_) return exit_code_;
  if (!handle_) return std::unexpected(system_error_text(ERROR_INVALID_HANDLE));
  DWORD r = WaitForSingleObject(static_cast<HANDLE>(handle_), 0);
  // With a zero timeout, WAIT_TIMEOUT means the child still runs.
  if (r == WAIT_TIMEOUT) return std::optional<int>{};
  if (r != WAIT_OBJECT_0) return std::unexpected(system_error_text(GetLastError()));
  DWORD code = 0;
  if (!GetExitCodeProcess(static_cast<HANDLE>(handle_), &code))
    return std::unexpected(system_error_text(GetLastError()));
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

std::expected<Process, std::string> start_process(const ProcessSpec& spec) {
  auto s = spawn_child(spec, nullptr, nullptr);
  if (!s) return std::unexpected(s.error());
  Process p;
  p.handle_ = s->process;
  p.pid_ = s->pid;
  return p;
}

std::expected<CapturedRun, std::string> run_capture(const ProcessSpec& spec) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0))
    return std::unexpected(system_error_text(GetLastError()));
  // Only the write ends go to the child.
  SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);

  auto s = spawn_child(spec, out_w.h, err_w.h);
  if (!s) return std::unexpected(s.error());
  // The parent's write ends close right after the spawn. Otherwise ReadFile would never see the
  // pipe break when the child exits.
  out_w.reset();
  err_w.reset();
  // The process handle is closed on every return from here.
  Handle process;
  process.h = s->process;

  CapturedRun run;
  // Standard error is drained on its own thread. Reading one pipe to its end first would stall if
  // the child blocked on filling the other.
  std::thread err_reader(read_all, err_r.h, &run.err);
  read_all(out_r.h, &run.out);
  err_reader.join();

  // Waited for only after both pipes have ended, and then the exit code is read.
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return std::unexpected(system_error_text(GetLastError()));
  run.exit_code = static_cast<int>(code);
  return run;
}

}  // namespace kelvoran::platform
