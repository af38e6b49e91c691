/*
 * Parses an offline response's text with the shared JSON reader.
 */
#include "profiles.hpp"

namespace kelvoran {

json::Result<OfflineResponse> read_offline_response(std::string_view text) {
  return json::read<OfflineResponse>(text);
}

}  // namespace kelvoran
