// Paths built from names that come from outside (manifests, the server):
// whatever the name holds, the result stays inside its root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

// The path of a manifest file under `root`. Only plain name components are
// kept, so the result always lies under root.
std::filesystem::path join_relative_path(const std::filesystem::path& root, std::string_view relative);

// The path as UTF-8 (on POSIX the name's bytes as they are), or none for a
// Windows name that holds an unpaired surrogate: no UTF-8 text names that file.
std::optional<std::string> exact_utf8_path(const std::filesystem::path& path);

}  // namespace kelvoran
