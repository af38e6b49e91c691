// Checks on manifest entries before anything on disk is touched: a manifest
// path must stay under the game-data root, and a hash must be a SHA-1.
#pragma once

#include "core/api.hpp"
#include "core/runtime.hpp"
#include "net/api_client.hpp"

#include <cstdint>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// Why a manifest `directory` cannot be placed under the game-data root, or
// nothing when it can. Leading "/" and "\" are the protocol's own form and are
// allowed, and "." and ".." components are skipped as join_relative_path skips
// them; NUL, drive prefixes and other names with ":", Windows device names and
// names ending in a dot or a space (is_windows_reserved_name), and paths that
// keep no file name (the root itself, a trailing separator) are not.
std::optional<std::string> manifest_path_problem(std::string_view directory);

// True for exactly 40 hexadecimal digits, either case.
bool is_sha1_hex(std::string_view text);

// The name shown for an entry in messages: its `name`, or the last component
// of its `directory` when the name is empty.
std::string manifest_display_name(const ProfileFileDto& entry);

// Refuses a manifest with an unsafe path, a hash that is not SHA-1 hex, a NUL
// in a name, or one file listed twice with different content.
std::expected<void, std::string> check_manifest_files(const std::vector<ProfileFileDto>& files);

// The components of a manifest path as join_relative_path places them, ASCII
// lower-cased and joined with "/": equal keys name one file on disk.
std::string manifest_path_key(std::string_view directory);

// The text of a path for a message: its start when it is long, NUL and other
// control bytes shown escaped.
std::string printable_path_text(std::string_view text);

// The body of the manifest request: ten keys in ascending byte order, compact.
std::string manifest_request_body(std::string_view profile_name, std::string_view user_name,
                                  std::string_view user_uuid, std::string_view access_token, uint32_t ram_mb);

// Reads the gateway's answer to the manifest request strictly (the envelope
// with a ProfileReadInfoDto as `data`); the error is the JSON reader's text.
std::expected<ApiResponse<ProfileReadInfoDto>, std::string> read_manifest_answer(std::string_view body);

// Asks the gateway for a pack's launch information and file manifest (signed
// POST with fail-over). Failure texts are Russian; a 401 answer's text starts
// with SESSION_DEAD_PREFIX. A manifest that fails check_manifest_files is
// refused as a whole. Changes nothing but USE_EU_MIRROR.
Task<std::expected<ProfileReadInfoDto, std::string>> fetch_file_manifest(ApiClient api, std::string profile_name,
                                                                        std::string user_name, std::string user_uuid,
                                                                        std::string access_token, uint32_t ram_mb);

}  // namespace kelvoran
