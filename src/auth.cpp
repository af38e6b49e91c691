/*
 * Builds the JSON body of a sign-in request and tells whether a text asks for a second-factor
 * code.
 */
#include "auth.hpp"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvoran {
namespace {

constexpr std::string_view SIGN_IN_NETWORK_ERROR = "Ошибка сети при входе: {}";
constexpr std::string_view SIGN_IN_FORBIDDEN = "Ошибка 403: Доступ заблокирован сервером.";
constexpr std::string_view SIGN_IN_PARSE_ERROR = "Ошибка разбора ответа: {}";
constexpr std::string_view SIGN_IN_REFUSED = "Неверный логин или пароль";

constexpr std::string_view TWO_FACTOR_MARK_UPPER = "2FA";
constexpr std::string_view TWO_FACTOR_MARK_LOWER = "2fa";
constexpr std::string_view TWO_FACTOR_MARK_TEXT = "код из приложения";

// The text is read as UTF-8 and lowercased by ICU in the root locale, so non-ASCII letters are
// folded too.
std::string unicode_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

std::string sign_in_body(std::string_view login, std::string_view password, std::string_view code) {
  // nlohmann keeps object keys in a std::map: ascending byte order, as the gateway expects.
  nlohmann::json body = nlohmann::json::object();
  body["2FACode"] = std::string(code);
  // The token is always sent empty, and the code is sent as given, even when it is empty.
  body["accessToken"] = "";
  body["login"] = std::string(login);
  body["password"] = std::string(password);
  // Compact output; invalid UTF-8 in the login or password is replaced with U+FFFD instead of
  // throwing.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_two_factor_text(std::string_view text) {
  // The two ASCII marks are matched case by case in the raw text; only the phrase is compared
  // after lowercasing, so "2Fa" alone does not count.
  if (text.find(TWO_FACTOR_MARK_UPPER) != std::string_view::npos) return true;
  if (text.find(TWO_FACTOR_MARK_LOWER) != std::string_view::npos) return true;
  return unicode_lower(text).find(TWO_FACTOR_MARK_TEXT) != std::string::npos;
}

}  // namespace kelvoran
