// Catalogue descriptions of optional mods, as the mods view and the lookup
// cache keep them.
#pragma once

#include "core/rgba_image.hpp"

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

}  // namespace kelvoran
