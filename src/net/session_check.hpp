// The start-up session check: the remembered account's skin from the site and
// the gateway's verdict on its access token.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view CHECK_TOKEN_PATH = "/api/v1/integrations/auth/checkToken";

// Compact JSON body of the token check.
std::string token_check_body(std::string_view access_token);

// Asks the gateway whether the token is still valid. Failure texts that mean the
// session is over begin with SESSION_DEAD_PREFIX.
Task<std::expected<PlayerAuthDto, std::string>> check_token(ApiClient api, std::string access_token);

// The task: SkinLoaded from the site, then SignedIn (and the texture as SkinLoaded
// when the site had none) or SessionExpired; other failures only reach stderr.
Task<void> check_session(std::string name, std::string access_token, std::string uuid, ApiClient api,
                         EventSender tx);

}  // namespace kelvoran
