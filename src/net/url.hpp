// Addresses that come from outside (news posts, the account's skin address):
// parsed as a browser would and accepted only as http or https.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

// The absolute http or https address a text names, serialised; none for other
// schemes, relative references and unparsable text.
std::optional<std::string> absolute_http_url(std::string_view text);

// A reference resolved against an absolute base, kept only when the result is
// http or https.
std::optional<std::string> resolve_http_url(std::string_view base, std::string_view reference);

// The base with its path replaced by the given encoded path (query and
// fragment dropped), when the base is an http or https address.
std::optional<std::string> with_http_path(std::string_view base, std::string_view encoded_path);

}  // namespace kelvoran
