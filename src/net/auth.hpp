// Sign-in at the auth gateway: the player record reader, the request body, the
// sign-in call and the two tasks of the sign-in screens.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"
#include "util/json_read.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view SIGN_IN_PATH = "/api/v1/integrations/auth/signin";
// The gateway's answer about a player (sign-in, token check): one small record.
inline constexpr std::uint64_t PLAYER_ANSWER_MAX_BYTES = 256 * 1024;

// Compact JSON body of a sign-in request, keys in ascending byte order.
std::string sign_in_body(std::string_view login, std::string_view password, std::string_view code);

// True when a sign-in failure text is the gateway asking for the authenticator code:
// it holds "2FA" or "2fa", or its lower-case form holds "код из приложения".
bool is_two_factor_text(std::string_view text);

// Exchanges login, password and (second step) the two-factor code for the player.
// Failure: the Russian text, or the gateway's own message unchanged.
Task<std::expected<PlayerAuthDto, std::string>> sign_in(ApiClient api, std::string login,
                                                        std::string password, std::string code);

// First step: ends in SignedIn, TwoFactorRequired or Error.
Task<void> login_task(ApiClient api, std::string login, std::string password, EventSender tx);

// Second step, with the code: ends in SignedIn or TwoFactorFailed.
Task<void> two_factor_task(ApiClient api, std::string login, std::string password, std::string code,
                           EventSender tx);

}  // namespace kelvoran

template <>
struct kelvoran::json::Record<kelvoran::PlayerAuthDto> {
  static constexpr std::string_view name = "PlayerAuthDto";
  static auto fields() {
    using P = kelvoran::PlayerAuthDto;
    return std::tuple(json::field("uuid", &P::uuid), json::field("name", &P::name),
                      json::field("accessToken", &P::accessToken),
                      json::field("textureSkinUrl", &P::textureSkinUrl));
  }
};
