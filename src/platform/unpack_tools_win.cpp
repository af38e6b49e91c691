/*
 * Windows fallback unpackers: tar.exe with both a list and an extract command, and PowerShell's
 * Expand-Archive with extract only; paths reach both as UTF-8 text, and execute bits are never
 * applied.
 */
#include "platform/unpack_tools.hpp"

namespace kelvoran::platform {
namespace {

// A PowerShell single-quoted string: every single quote doubled, nothing else special.
std::string ps_quote(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  // u8string yields char8_t text; it is copied byte for byte into a plain string.
  std::string s(u8.begin(), u8.end());
  std::string out = "'";
  for (char c : s) {
    out += c;
    // Doubling keeps a quote inside the literal: a'b becomes 'a''b'.
    if (c == '\'') out += '\'';
  }
  out += "'";
  return out;
}

std::string utf8(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

UnpackTool tar_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target) {
  UnpackTool t;
  t.target = target;
  t.label = "tar.exe";
  t.extract.program = "tar.exe";
  t.extract.args = {"-xf", utf8(archive), "-C", utf8(target)};
  ProcessSpec list;
  list.program = "tar.exe";
  list.args = {"-tf", utf8(archive)};
  t.list = list;
  return t;
}

UnpackTool shell_unpack_tool(const std::filesystem::path& archive, const std::filesystem::path& target) {
  UnpackTool t;
  t.target = target;
  t.label = "powershell";
  t.extract.program = "powershell";
  // -LiteralPath: brackets and other wildcard characters in a folder name stay plain text.
  t.extract.args = {"-NoProfile", "-Command",
                    "Expand-Archive -LiteralPath " + ps_quote(archive) + " -DestinationPath " +
                        ps_quote(target) + " -Force"};
  // No list command is set, so list stays empty for this tool.
  return t;
}

std::error_code apply_execute_bits(const std::filesystem::path&, std::uint32_t) { return {}; }

}  // namespace kelvoran::platform
