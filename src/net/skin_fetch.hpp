// The player's skin from the site's skin addresses and the account's texture
// address: the lookup of the start-up session check, and the skin fetch of
// the sign-in and of the profile page's refresh.
#pragma once

#include "core/events.hpp"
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

// The first body among the three site addresses and then the texture address
// (when it is an absolute http or https address) that makes a head avatar,
// unchanged; none when no address gives a usable skin. Each request is bounded
// by the skin time-out; waits for the gateway selection first.
Task<std::optional<std::vector<std::uint8_t>>> fetch_skin(std::string name, std::optional<std::string> texture_url);

// After a sign-in: SkinLoaded with the skin, nothing when none was found.
Task<void> skin_load_task(std::string name, std::optional<std::string> texture_url, EventSender tx);

// The profile page's refresh: always SkinFetched with the uuid, with the skin
// or without one.
Task<void> skin_refresh_task(std::string name, std::string uuid, std::optional<std::string> texture_url,
                             EventSender tx);

}  // namespace kelvoran
