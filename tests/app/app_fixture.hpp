// What the application-object tests share: the fake toolkit, a movable clock,
// and an application in an empty home.
#pragma once

#include "launcher/launcher_app.hpp"

#include "support/fake_toolkit.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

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
    app.account_skin_view.model.last_interaction = mono;
  }
};

inline RgbaImage solid_image(std::uint32_t w, std::uint32_t h) {
  return RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
}

}  // namespace kelvoran::test
