/*
 * Rebuilds the arguments from the wide command line as UTF-8 and falls back to the narrow argv
 * when splitting fails.
 */
#include "platform/command_line.hpp"

#include <windows.h>
#include <shellapi.h>

namespace kelvoran::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // When splitting fails, the narrow argv is returned as it is.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Unpaired surrogates become U+FFFD (no WC_ERR_INVALID_CHARS).
    int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // A failed length query leaves a one-character buffer, so pop_back yields an empty argument.
    std::string arg(len > 0 ? static_cast<size_t>(len) : 1, '\0');
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), len, nullptr, nullptr);
    arg.pop_back();  // the terminating NUL
    out.push_back(std::move(arg));
  }
  // The array from CommandLineToArgvW is released with LocalFree.
  LocalFree(wide);
  return out;
}

}  // namespace kelvoran::platform
