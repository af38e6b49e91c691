#include "util/diagnostic.hpp"

namespace kelvoran {

void write_diagnostic(std::FILE* stream, std::string_view text) noexcept {
  if (!stream) return;
  if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
  // A failed write leaves the stream's error flag set; the next line tries afresh.
  std::clearerr(stream);
}

}  // namespace kelvoran
