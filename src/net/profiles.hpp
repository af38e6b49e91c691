// The pack list: readers of `ProfileItemDto` lists (gateway answer and the cached
// copy) and the pack-list load task.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"
#include "util/json_read.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

using PackList = std::vector<ProfileItemDto>;

// The cached pack list file ("profiles.json"): an `OfflineResponse`.
json::Result<OfflineResponse> read_offline_response(std::string_view text);

inline constexpr std::string_view PROFILES_PATH = "/api/v1/profiles";

// Asks the gateway for the packs the account may play; a missing or null list is
// empty. A failure that means the session is over begins with SESSION_DEAD_PREFIX.
Task<std::expected<PackList, std::string>> fetch_pack_list(ApiClient api, std::string access_token);

// The task: ProfilesLoaded with a non-empty list, SessionExpired on a dead
// session; any other outcome only reaches stderr.
Task<void> load_profiles(ApiClient api, std::string access_token, EventSender tx);

}  // namespace kelvoran

// Each field takes several spellings; the first is the name used in error texts.
// The last two may be left off the end of the array form.
template <>
struct kelvoran::json::Record<kelvoran::ProfileItemDto> {
  static constexpr std::string_view name = "ProfileItemDto";
  static auto fields() {
    using P = kelvoran::ProfileItemDto;
    return std::tuple(
        json::field("name", &P::name),
        json::field("display_name", &P::display_name).alias("displayName").alias("DisplayName"),
        json::field("icon_base64", &P::icon_base64).alias("iconBase64").alias("IconBase64"),
        json::field("background", &P::background).alias("Background"),
        json::field("description", &P::description),
        json::defaulted("recommended_ram", &P::recommended_ram).alias("recommendedRam").alias("RecommendedRam"),
        json::defaulted("azlink_name", &P::azlink_name)
            .alias("azlinkName")
            .alias("azLinkName")
            .alias("AzLinkServerName"));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::OfflineResponse> {
  static constexpr std::string_view name = "OfflineResponse";
  static auto fields() {
    return std::tuple(json::defaulted("data", &kelvoran::OfflineResponse::data));
  }
};
