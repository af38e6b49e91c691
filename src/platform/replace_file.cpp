#include "platform/replace_file.hpp"

#include "platform/file_ops.hpp"
#include "util/utf8_lossy.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace kelvoran::platform {

namespace {

constexpr std::string_view TEMP_SUFFIX = ".tmp";

// A temporary this old is no write in progress but a leftover.
constexpr auto STALE_TEMPORARY_AGE = std::chrono::minutes(10);

// Unique per writer, so two tasks storing the same file never share a temporary.
std::string unique_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t process_salt = std::random_device{}();
  return "." + std::to_string(process_salt) + "-" + std::to_string(counter.fetch_add(1)) + std::string(TEMP_SUFFIX);
}

bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

}  // namespace

bool is_replace_temporary(std::string_view name, std::optional<std::string_view> target_name) {
  if (!name.ends_with(TEMP_SUFFIX)) return false;
  name.remove_suffix(TEMP_SUFFIX.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  if (target_name && name.substr(0, dot) != *target_name) return false;
  const std::string_view tag = name.substr(dot + 1);
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos) return target_name && all_digits(tag);
  return all_digits(tag.substr(0, dash)) && all_digits(tag.substr(dash + 1));
}

void remove_stale_replace_temporaries(const std::filesystem::path& folder, std::optional<std::string_view> target_name) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (; !ec && it != end; it.increment(ec)) {
    // Lossy: a Windows name with an unpaired surrogate is none of ours, and must not throw.
    if (!is_replace_temporary(path_to_utf8_lossy(it->path().filename()), target_name)) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec || now - written < STALE_TEMPORARY_AGE) continue;
    std::filesystem::remove(it->path(), entry_ec);  // a leftover only costs disk space
  }
}

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 const ReplaceOptions& options) {
  const bool unique = options.name == TemporaryName::Unique;
  if (unique && options.sweep)
    remove_stale_replace_temporaries(target.parent_path(), path_to_utf8_lossy(target.filename()));
  std::filesystem::path temporary = target;
  temporary += unique ? unique_suffix() : std::string(TEMP_SUFFIX);
  auto fail = [&](std::error_code ec, bool moving) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(ReplaceFailure{ec, moving, temporary});
  };
  if (std::error_code ec = write_file_flushed(temporary, bytes)) return fail(ec, false);
  if (options.after_write) options.after_write(temporary);
  // write_file_flushed has flushed the bytes already; replace_durably flushes
  // them again (cheap, nothing is dirty) and then the move.
  std::error_code ec = options.flush == ReplaceFlush::DataAndName ? replace_durably(temporary, target)
                                                                 : rename_replace(temporary, target);
  if (ec) return fail(ec, true);
  return {};
}

}  // namespace kelvoran::platform
