/*
 * Lists running processes on Windows from a toolhelp snapshot. For each process that passes the
 * name filter it adds the command line and the creation time. The command line comes from
 * NtQueryInformationProcess, looked up in ntdll at run time. The direct command-line query is
 * tried first with a growing buffer; when that fails, the text is read through the target's
 * environment block with ReadProcessMemory. The text is then split by the system's argument rules
 * and converted to UTF-8, and the creation time is turned into Unix seconds.
 */
#include "platform/process_list.hpp"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::platform {
namespace {

// Converts in two passes: the first measures the UTF-8 size of len UTF-16 units, the second fills
// it. The input need not end in NUL. A failed measure gives an empty text.
std::string narrow(const wchar_t* w, std::size_t len) {
  if (len == 0) return {};
  // Unpaired surrogates become U+FFFD.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
  return s;
}

// Treats both null and INVALID_HANDLE_VALUE as no handle. A failed snapshot returns the latter and
// a failed OpenProcess the former, and unique_ptr only filters out null.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The layout ntdll uses for a counted UTF-16 text.
struct CountedText {
  USHORT length;  // bytes
  USHORT maximum_length;
  PWSTR buffer;
};

using QueryInformationProcess = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG PROCESS_COMMAND_LINE_INFORMATION = 60;
// Of the status codes, negative ones are failures. These three are the ones command_line_query
// treats as a request to retry with a larger buffer.
constexpr LONG STATUS_INFO_LENGTH_MISMATCH_CODE = static_cast<LONG>(0xC0000004L);
constexpr LONG STATUS_BUFFER_TOO_SMALL_CODE = static_cast<LONG>(0xC0000023L);
constexpr LONG STATUS_BUFFER_OVERFLOW_CODE = static_cast<LONG>(0x80000005L);

QueryInformationProcess query_information_process() {
  // Resolved on the first call only and kept in a function-local static, whose initialisation is
  // thread-safe. It is null when the export cannot be found, and command_line then gives nothing.
  static const QueryInformationProcess fn = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<QueryInformationProcess>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")))
                 : nullptr;
  }();
  return fn;
}

// The 64-bit layout of the start of the basic information record.
struct BasicInformation {
  LONG exit_status;
  PVOID peb_base_address;
  ULONG_PTR affinity_mask;
  LONG base_priority;
  ULONG_PTR unique_process_id;
  ULONG_PTR parent_process_id;
};
constexpr ULONG PROCESS_BASIC_INFORMATION_CLASS = 0;
// Offsets in the 64-bit process environment block and its parameters record.
constexpr std::size_t PEB_PROCESS_PARAMETERS_OFFSET = 0x20;
constexpr std::size_t PARAMETERS_COMMAND_LINE_OFFSET = 0x70;
// A larger byte length read from the other process's memory is refused rather than allocated.
constexpr std::size_t COMMAND_LINE_MAX_BYTES = 65534;

// A partial read counts as failure, so a caller never uses a half-filled record.
bool read_memory(HANDLE process, const void* address, void* out, std::size_t size) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, address, out, size, &got) && got == size;
}

// Older systems (and some compatibility layers) do not answer the command-line
// query: read the text from the process's own parameters instead.
std::optional<std::wstring> command_line_from_memory(HANDLE process, QueryInformationProcess query) {
  BasicInformation basic{};
  ULONG got = 0;
  // The environment block address lives in the target's address space. It and every pointer
  // reached from it are only passed to ReadProcessMemory, never dereferenced here.
  if (query(process, PROCESS_BASIC_INFORMATION_CLASS, &basic, sizeof basic, &got) < 0 || !basic.peb_base_address)
    return std::nullopt;
  const auto* peb = static_cast<const char*>(basic.peb_base_address);
  const char* parameters = nullptr;
  if (!read_memory(process, peb + PEB_PROCESS_PARAMETERS_OFFSET, &parameters, sizeof parameters) || !parameters)
    return std::nullopt;
  CountedText text{};
  if (!read_memory(process, parameters + PARAMETERS_COMMAND_LINE_OFFSET, &text, sizeof text)) return std::nullopt;
  // An empty command line is an answer (empty text), not a failure.
  if (text.length == 0 || !text.buffer) return std::wstring();
  if (text.length > COMMAND_LINE_MAX_BYTES) return std::nullopt;
  // length is in bytes: 20 bytes gives 10 wchar_t.
  std::wstring line(text.length / sizeof(wchar_t), L'\0');
  if (!read_memory(process, text.buffer, line.data(), line.size() * sizeof(wchar_t))) return std::nullopt;
  return line;
}

// Declared ahead because command_line calls it but it is defined later.
std::optional<std::wstring> command_line_query(HANDLE process, QueryInformationProcess query);

// The process's command line as the system keeps it; nothing when it cannot be read.
std::optional<std::wstring> command_line(HANDLE process) {
  auto query = query_information_process();
  if (!query) return std::nullopt;
  // The direct query comes first; the memory walk is only the fallback.
  if (auto line = command_line_query(process, query)) return line;
  return command_line_from_memory(process, query);
}

std::optional<std::wstring> command_line_query(HANDLE process, QueryInformationProcess query) {
  // Starts at 1024 bytes and tries at most four times. When the reported need is no larger than
  // the current size, the size doubles instead, so no attempt repeats the same size. Example:
  // 1024, then a reported need of 3000, then an attempt with 3000.
  ULONG size = 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Aligned storage: the answer starts with a record holding a pointer.
    std::vector<ULONGLONG> buf((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG) + 1);
    ULONG needed = 0;
    LONG status = query(process, PROCESS_COMMAND_LINE_INFORMATION, buf.data(),
                        static_cast<ULONG>(buf.size() * sizeof(ULONGLONG)), &needed);
    if (status == STATUS_INFO_LENGTH_MISMATCH_CODE || status == STATUS_BUFFER_TOO_SMALL_CODE ||
        status == STATUS_BUFFER_OVERFLOW_CODE) {
      if (needed <= size) needed = size * 2;
      size = needed;
      continue;
    }
    if (status < 0) return std::nullopt;
    const auto* text = reinterpret_cast<const CountedText*>(buf.data());
    // The text is copied into the result before buf is released at the end of the attempt.
    if (!text->buffer || text->length == 0) return std::wstring();
    return std::wstring(text->buffer, text->length / sizeof(wchar_t));
  }
  return std::nullopt;
}

std::vector<std::string> split_arguments(const std::wstring& line) {
  std::vector<std::string> args;
  // An empty line would make the splitter report this program's own path.
  if (line.find_first_not_of(L" \t") == std::wstring::npos) return args;
  int count = 0;
  // CommandLineToArgvW applies the Windows quoting rules. Its array is a single allocation, freed
  // with LocalFree.
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i], wcslen(argv[i])));
  LocalFree(argv);
  return args;
}

// 0 stands for an unreadable time, as in ProcessInfo. A creation time at or before 1970 also gives
// 0.
std::int64_t creation_unix_seconds(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  ULARGE_INTEGER t;
  t.LowPart = created.dwLowDateTime;
  t.HighPart = created.dwHighDateTime;
  // 100-ns intervals since 1601-01-01 to seconds since 1970-01-01.
  constexpr ULONGLONG EPOCH_DIFFERENCE = 116444736000000000ULL;
  if (t.QuadPart <= EPOCH_DIFFERENCE) return 0;
  // Example: EPOCH_DIFFERENCE + 10000000 gives 1 second after 1970.
  return static_cast<std::int64_t>((t.QuadPart - EPOCH_DIFFERENCE) / 10000000ULL);
}

}  // namespace

std::vector<ProcessInfo> list_processes(const ProcessNameFilter& filter) {
  std::vector<ProcessInfo> out;
  // The snapshot fixes the list at one moment. A process that ends afterwards is still listed,
  // with empty args and start time 0 when it can no longer be opened.
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == 0) continue;  // the idle process
    ProcessInfo info;
    info.pid = entry.th32ProcessID;
    info.name = narrow(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
    // The filter runs before OpenProcess, so a rejected process costs no handle.
    if (filter && !filter(info.name)) continue;
    // Reading another process's memory needs more rights than its times; a
    // process that grants only the latter is still listed.
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
    if (!process) process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    // A process that cannot be opened at all still gets an entry with only pid and name.
    if (process) {
      if (auto line = command_line(process.get())) info.args = split_arguments(*line);
      info.start_time = creation_unix_seconds(process.get());
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace kelvoran::platform
