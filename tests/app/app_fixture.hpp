// What the application-object tests share: a fake toolkit that records texture
// uploads and releases, a movable clock, and an application in an empty home.
#pragma once

#include "launcher_app.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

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

// A monotonic and a wall clock that move only when told to.
struct FakeClock {
  Clock::time_point mono{std::chrono::hours(1000)};
  std::int64_t unix = 1'765'000'000;  // 2025-12-06 05:46:40 UTC

  void advance(Clock::duration d) {
    mono += d;
    unix += std::chrono::duration_cast<std::chrono::seconds>(d).count();
  }
  // Makes the application read this clock, and starts its marks from it.
  void install(LauncherApp& app) {
    app.clock.monotonic = [this] { return mono; };
    app.clock.unix_seconds = [this] { return unix; };
    app.playtime_mark = mono;
    app.last_status_refresh = mono;
    app.last_process_check = mono;
    app.account_skin_view.last_interaction = mono;
  }
};

inline RgbaImage solid_image(std::uint32_t w, std::uint32_t h) {
  return RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
}

}  // namespace kelvoran::test
