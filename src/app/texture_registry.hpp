// Named GL textures: RGBA8 with straight alpha, nearest or linear filtering,
// edges clamped, no mipmaps. Handles release their texture when the last copy
// goes; the registry answers whether a texture still exists. UI thread only.
#pragma once

#include "core/toolkit.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvoran::ui {

class TextureRegistry {
 public:
  TextureRegistry();
  ~TextureRegistry();
  TextureRegistry(const TextureRegistry&) = delete;
  TextureRegistry& operator=(const TextureRegistry&) = delete;

  // Needs a current GL context. An image whose pixels do not match its size
  // gives an empty texture of that size.
  Texture load(std::string_view name, const RgbaImage& image, TextureFilter filter);

  bool exists(std::uint64_t id) const;
  // The GL name of the live texture registered last under `name`, 0 when none.
  std::uint64_t find(std::string_view name) const;
  // How many live textures carry `name`.
  std::size_t count(std::string_view name) const;
  std::size_t size() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kelvoran::ui
