// A ToolkitContext without a window: texture uploads are recorded (name and
// filtering) and released handles are noted; input state is set by the test.
#pragma once

#include "core/toolkit.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

struct FakeToolkit : ToolkitContext {
  struct Upload {
    std::string name;
    TextureFilter filter;
  };
  std::vector<Upload> uploads;
  std::vector<std::uint64_t> released;
  std::optional<std::chrono::milliseconds> repaint_after;
  bool button_down = false;
  bool closing = false;
  std::uint64_t next_id = 1;

  Texture load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) override {
    uploads.push_back({std::string(name), filter});
    return Texture(next_id++, image.width, image.height, std::string(name),
                   [this](std::uint64_t id) { released.push_back(id); });
  }
  void request_repaint() override { repaint_after = std::chrono::milliseconds(0); }
  void request_repaint_after(std::chrono::milliseconds after) override { repaint_after = after; }
  bool pointer_button_down() const override { return button_down; }
  bool close_requested() const override { return closing; }
};

}  // namespace kelvoran::test
