// Paths built from names that come from outside (manifests, the server):
// whatever the name holds, the result stays inside its root.
#pragma once

#include <filesystem>
#include <string_view>

namespace kelvoran {

// The path of a manifest file under `root`. Only plain name components are
// kept, so the result always lies under root.
std::filesystem::path join_relative_path(const std::filesystem::path& root, std::string_view relative);

}  // namespace kelvoran
