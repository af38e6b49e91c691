/*
 * Shows a start-up failure in a topmost error box, or appends it to a record file when the test
 * variable is set.
 */
#include "platform/failure_box.hpp"

#include "platform/win_error.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

namespace kelvoran::platform {

void show_failure_box(std::string_view text) {
  // An empty variable counts as unset, so the box is shown.
  if (const wchar_t* record = _wgetenv(widen_utf8(FAILURE_BOX_RECORD_ENV).c_str()); record && *record) {
    std::string line;
    // Escaping line breaks keeps one record line per failure: "a\nb" is written as a, backslash,
    // n, b.
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    line += '\n';
    // Opened in binary append mode, so the text is written as given. If the file cannot be opened,
    // nothing is recorded and no box appears.
    if (FILE* f = _wfopen(record, L"ab")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
    return;
  }
  MessageBoxW(nullptr, widen_utf8(text).c_str(), L"Kelvoran Launcher",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace kelvoran::platform
