// Diagnostic lines on standard output or standard error. They are only
// diagnostics: a closed or full stream must not end the launcher, so a failed
// write is ignored and nothing here throws.
#pragma once

#include <cstdio>
#include <string_view>

#include <fmt/core.h>

namespace kelvoran {

// Writes the text as it is and flushes the stream; failures are ignored.
void write_diagnostic(std::FILE* stream, std::string_view text) noexcept;

// Formats with fmt's syntax, then writes as write_diagnostic does.
template <class... Args>
void print_diagnostic(std::FILE* stream, std::string_view format, const Args&... args) noexcept {
  try {
    write_diagnostic(stream, fmt::vformat(fmt::string_view(format.data(), format.size()),
                                          fmt::make_format_args(args...)));
  } catch (...) {
    // A bad format or no memory for the line: the line is dropped.
  }
}

}  // namespace kelvoran
