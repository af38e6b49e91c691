/*
 * Keeps one screenshot request and its picture in a mailbox stored in ui_memory under a fixed id,
 * so calls in one ImGui context share it. After rendering, the frame loop asks
 * window_screenshot_requested, and serve_window_screenshot reads the framebuffer into the mailbox.
 * A page later calls take_window_screenshot, which empties the mailbox.
 */
#include "app/window_screenshot.hpp"

#include "app/design/ui_memory.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvoran::ui {
namespace {

struct ScreenshotMailbox {
  bool requested = false;
  std::optional<RgbaImage> picture;
};

ScreenshotMailbox& mailbox() {
  constexpr ImGuiID SLOT = 0x5c4ee75u;  // any fixed id: one mailbox per context
  return ui_memory().get_or<ScreenshotMailbox>(SLOT);
}

}  // namespace

void request_window_screenshot() {
  // A new request drops any picture that was not yet taken.
  mailbox().requested = true;
  mailbox().picture.reset();
}

bool window_screenshot_requested() { return mailbox().requested; }

void deliver_window_screenshot(RgbaImage picture) {
  mailbox().requested = false;
  mailbox().picture = std::move(picture);
}

void serve_window_screenshot(int width, int height) {
  // A zero or negative size returns early and leaves the request pending.
  if (!mailbox().requested || width <= 0 || height <= 0) return;
  RgbaImage shot;
  shot.width = static_cast<std::uint32_t>(width);
  shot.height = static_cast<std::uint32_t>(height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> raw(row * static_cast<std::size_t>(height));
  // Alignment 1 packs the rows at exactly width*4 bytes, matching `row`; a width of 3 gives
  // 12-byte rows.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  shot.pixels.resize(raw.size());
  // Row y of the picture is copied from GL row height-1-y, so with a height of 960, row 0 comes
  // from row 959.
  for (int y = 0; y < height; ++y)  // GL rows run bottom-up
    std::copy_n(&raw[static_cast<std::size_t>(height - 1 - y) * row], row,
                &shot.pixels[static_cast<std::size_t>(y) * row]);
  // Every fourth byte, starting at index 3, is alpha.
  for (std::size_t i = 3; i < shot.pixels.size(); i += 4) shot.pixels[i] = 255;
  deliver_window_screenshot(std::move(shot));
}

std::optional<RgbaImage> take_window_screenshot() {
  auto picture = std::move(mailbox().picture);
  // Moving out of an optional leaves it engaged, so the reset is needed for the next call to
  // return none.
  mailbox().picture.reset();
  return picture;
}

}  // namespace kelvoran::ui
