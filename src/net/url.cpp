/*
 * Parses addresses with libcurl's URL API after normalising the text the way a browser does, and
 * returns a serialised address only when its scheme is http or https and its host is not empty.
 * Each public function starts from parse_absolute, which prepares the text and sets it on a fresh
 * CURLU handle. resolve_http_url and with_http_path then set further parts on that same handle.
 * http_serialisation reads the scheme, host and full address back from the handle. UrlHandle and
 * CurlText release libcurl's handle and returned strings on every return path.
 */
#include "net/url.hpp"

#include "util/unicode.hpp"

#include <curl/curl.h>

#include <memory>

namespace kelvoran {
namespace {

// Lets unique_ptr release the handle through curl_url_cleanup.
struct UrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Owns one string that curl_url_get hands back and frees it with curl_free when the scope ends, so
// the early returns below leak nothing.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// What a browser does before parsing: tabs and line breaks vanish, and spaces,
// control characters and non-ASCII bytes are percent-encoded.
std::string prepare_reference(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : trim_unicode_white_space(text)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // Tabs and line breaks were already skipped above, so they vanish instead of being encoded.
    // Example: a space (0x20) becomes "%20"; byte 0xC3 gives c>>4 = 12 and c&15 = 3, so "%C3".
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The serialisation of a parsed address when its scheme is http or https.
std::optional<std::string> http_serialisation(CURLU* h) {
  CurlText scheme;
  if (curl_url_get(h, CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK || !scheme.text) return std::nullopt;
  const std::string_view s(scheme.text);
  if (s != "http" && s != "https") return std::nullopt;
  CurlText host;
  // A missing or empty host rejects the address even when the scheme is http or https.
  if (curl_url_get(h, CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text || !*host.text) return std::nullopt;
  CurlText url;
  if (curl_url_get(h, CURLUPART_URL, &url.text, 0) != CURLUE_OK || !url.text) return std::nullopt;
  return std::string(url.text);
}

UrlHandle parse_absolute(std::string_view text) {
  UrlHandle h(curl_url());
  if (!h) return nullptr;
  const std::string prepared = prepare_reference(text);
  // The handle is empty and the flags are 0, so a reference without a scheme fails here instead of
  // being resolved.
  if (curl_url_set(h.get(), CURLUPART_URL, prepared.c_str(), 0) != CURLUE_OK) return nullptr;
  return h;
}

}  // namespace

std::optional<std::string> absolute_http_url(std::string_view text) {
  UrlHandle h = parse_absolute(text);
  if (!h) return std::nullopt;
  return http_serialisation(h.get());
}

std::optional<std::string> resolve_http_url(std::string_view base, std::string_view reference) {
  UrlHandle h = parse_absolute(base);
  if (!h) return std::nullopt;
  std::string prepared = prepare_reference(reference);
  // Special schemes treat "\" like "/" before the query.
  for (char& c : prepared) {
    // Only the text before the first '?' or '#' is rewritten. Example: "a\b?x\y" becomes
    // "a/b?x\y".
    if (c == '?' || c == '#') break;
    if (c == '\\') c = '/';
  }
  // The handle already holds the base, so libcurl resolves the reference against it instead of
  // replacing it.
  if (curl_url_set(h.get(), CURLUPART_URL, prepared.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return http_serialisation(h.get());
}

std::optional<std::string> with_http_path(std::string_view base, std::string_view encoded_path) {
  UrlHandle h = parse_absolute(base);
  if (!h) return std::nullopt;
  // Copied to get the NUL-terminated text libcurl needs; unlike the base, the path does not go
  // through prepare_reference.
  const std::string path(encoded_path);
  if (curl_url_set(h.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting nullptr removes the part; the results of these two clears are not checked.
  curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return http_serialisation(h.get());
}

}  // namespace kelvoran
