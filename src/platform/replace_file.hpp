// Replacing a whole file so that a reader, a crash or a power loss sees the
// old file or the whole new one, never a torn one.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace kelvoran::platform {

enum class ReplaceFlush {
  Data,         // the bytes are flushed before the move; the move itself is not
  DataAndName,  // and the move is flushed too (the folder, or a write-through move)
};

enum class TemporaryName {
  // "<name>.<digits>-<digits>.tmp": writers of the same file never share one,
  // and the stale sweep knows the form.
  Unique,
  // "<name>.tmp": for a file one writer at a time saves; the next save
  // overwrites a killed save's leftover.
  Fixed,
};

struct ReplaceOptions {
  ReplaceFlush flush = ReplaceFlush::DataAndName;
  TemporaryName name = TemporaryName::Unique;
  // Unique names only: first removes this file's stale temporaries beside it.
  bool sweep = true;
  // Called once the temporary is complete, before the move (tests end the process here).
  void (*after_write)(const std::filesystem::path& temporary) = nullptr;
};

struct ReplaceFailure {
  std::error_code error;            // the system's own (a full disk, no access, ...)
  bool moving = false;              // the temporary was complete; the move over the file failed
  std::filesystem::path temporary;  // already removed
};

// Writes `bytes` under a temporary name beside `target` and moves it over
// `target`. The folder must exist. On any failure the temporary is removed and
// `target` is left as it was.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 const ReplaceOptions& options = {});

// A name replace_file gives its unique temporaries: of `target_name` only, or
// of any file when none is given. The older "<name>.<digits>.tmp" form counts too.
bool is_replace_temporary(std::string_view name, std::optional<std::string_view> target_name = std::nullopt);

// Removes the stale unique temporaries in `folder` (of `target_name` only, or
// of any file): writers killed between their write and their move.
void remove_stale_replace_temporaries(const std::filesystem::path& folder,
                                      std::optional<std::string_view> target_name = std::nullopt);

}  // namespace kelvoran::platform
