/*
 * Builds the launcher's User-Agent, "product/version (OS: ...; Arch: x86_64)", from the Windows
 * product name and build number, then reduces it to printable ASCII. os_text chooses the OS part,
 * turning "Windows 10 " into "Windows 11 " from build 22000 on. UserAgentText::get builds the text
 * on its first call and returns the same reference after that.
 */
#include "net/user_agent.hpp"

#include "platform/sysinfo.hpp"

#include <cstdint>

namespace kelvoran {
namespace {

// Digits only, one leading "+" allowed, within 32 bits.
std::optional<uint32_t> parse_build(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v stays well within 64 bits; "4294967296" fails on its last
    // digit.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Skipping past the inserted text keeps a replacement that itself contains `from` from being
    // matched again.
    pos += to.size();
  }
  return s;
}

// One "?" per character outside U+0020..U+007E (a malformed byte counts as one).
std::string printable_ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '?');
      ++i;
      continue;
    }
    // The lead byte gives the expected sequence length; a stray continuation byte (0x80..0xBF)
    // counts as length 1.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    size_t k = 1;
    while (k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
    out.push_back('?');
    // A complete sequence such as C3 A9 gives one "?" and advances two bytes; a truncated one
    // advances one byte, so the bytes after it are looked at again.
    i += (k == n) ? n : 1;
  }
  return out;
}

}  // namespace

std::string os_text(const std::optional<std::string>& product_name, const std::optional<std::string>& build_number) {
  if (!product_name) return "windows";
  auto build = build_number ? parse_build(*build_number) : std::nullopt;
  // Example: "Windows 10 Pro" with build "22631" gives "Windows 11 Pro"; with "19045" or an
  // unparsable build the name stays as it is.
  if (build && *build >= 22000) return replace_all(*product_name, "Windows 10 ", "Windows 11 ");
  return *product_name;
}

std::string build_user_agent(const std::optional<std::string>& product_name,
                             const std::optional<std::string>& build_number) {
  std::string text(USER_AGENT_PRODUCT);
  text += '/';
  text += USER_AGENT_VERSION;
  text += " (OS: ";
  text += os_text(product_name, build_number);
  text += "; Arch: x86_64)";
  return printable_ascii(text);
}

std::string build_user_agent() {
  return build_user_agent(platform::windows_product_name(), platform::windows_build_number());
}

const std::string& UserAgentText::get() const {
  // Thread-safe one-time build; never destroyed, as tasks may still send while the process exits.
  static const std::string& text = *new std::string(build_user_agent());
  return text;
}

}  // namespace kelvoran
