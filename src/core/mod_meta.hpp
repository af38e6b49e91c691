// Catalogue descriptions of optional mods, as the mods view and the lookup
// cache keep them.
#pragma once

#include "core/rgba_image.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvoran {

// The catalogue description of one mod file; member order is the key order of
// its record in `mod_meta.json`.
struct ModMeta {
  std::string project_id;
  std::string title;
  std::string description;
  std::string tag;
  std::optional<std::string> icon_url;

  bool operator==(const ModMeta&) const = default;
};

// One result of the catalogue resolution: the description and, when one was
// found, the icon (at most 64 x 64 pixels).
struct ResolvedModMeta {
  ModMeta meta;
  std::optional<RgbaImage> icon;

  bool operator==(const ResolvedModMeta&) const = default;
};

// One mod the catalogue resolution is asked about.
struct ModMetaRequest {
  std::string key;                            // optional-mod key
  std::optional<std::string> sha1;            // of the first server optional file with this key, any case
  std::optional<std::filesystem::path> path;  // the installed file, hashed when no sha1 is given
  bool operator==(const ModMetaRequest&) const = default;
};

}  // namespace kelvoran
