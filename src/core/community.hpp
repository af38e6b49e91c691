// The community's invite address, a deployment setting like the site bases.
#pragma once

#include <string_view>

namespace kelvoran {

inline constexpr std::string_view COMMUNITY_INVITE_URL = KL_COMMUNITY_INVITE_URL;

}  // namespace kelvoran
