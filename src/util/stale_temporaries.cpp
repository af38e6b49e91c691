#include "util/stale_temporaries.hpp"

#include "util/utf8_lossy.hpp"

#include <system_error>

namespace kelvoran {

void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& is_own) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (; !ec && it != end; it.increment(ec)) {
    // Lossy: a Windows name with an unpaired surrogate is none of ours, and must not throw.
    if (!is_own(path_to_utf8_lossy(it->path().filename()))) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec || now - written < STALE_TEMPORARY_AGE) continue;
    std::filesystem::remove(it->path(), entry_ec);
  }
}

}  // namespace kelvoran
