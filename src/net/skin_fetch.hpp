// The skin lookup of the start-up session check: the player's skin from the
// site's skin addresses, and the account's texture address.
#pragma once

#include "core/runtime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view SKIN_API_PATH = "/api/skin-api/skins/";

// The three skin addresses in the order they are asked: the two site bases in
// mirror order (the flag read now), then the storage site. The name is one
// encoded path segment.
std::vector<std::string> site_skin_addresses(std::string_view name);

// The first body longer than 100 bytes among the addresses, or none. Reads the
// mirror flag once; the caller has waited for the gateway selection.
Task<std::optional<std::vector<std::uint8_t>>> lookup_site_skin(std::string name);

// The body at the texture address whatever the status, or none when the request
// or its body failed.
Task<std::optional<std::vector<std::uint8_t>>> fetch_texture_bytes(std::string url);

}  // namespace kelvoran
