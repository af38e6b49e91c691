// A ToolkitContext without a window: texture uploads are recorded (name and
// filtering) and released handles are noted; input state is set by the test,
// or read through `pointer` where the test draws frames of its own.
#pragma once

#include "core/toolkit.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

struct FakeToolkit : ToolkitContext {
  FakeToolkit() = default;
  // `pointer` answers pointer_button_down (the headless harness passes ImGui's buttons).
  explicit FakeToolkit(std::function<bool()> pointer) : pointer(std::move(pointer)) {}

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
  std::function<bool()> pointer;

  Texture load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) override {
    uploads.push_back({std::string(name), filter});
    // A texture may outlive the toolkit (a fixture member declared after it): its release is then dropped.
    return Texture(next_id++, image.width, image.height, std::string(name),
                   [this, alive = std::weak_ptr<int>(alive_)](std::uint64_t id) {
                     if (!alive.expired()) released.push_back(id);
                   });
  }
  void request_repaint() override { repaint_after = std::chrono::milliseconds(0); }
  void request_repaint_after(std::chrono::milliseconds after) override { repaint_after = after; }
  bool pointer_button_down() const override { return pointer ? pointer() : button_down; }
  bool close_requested() const override { return closing; }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kelvoran::test
