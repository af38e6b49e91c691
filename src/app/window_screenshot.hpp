// A picture of the whole window for a page that asks for it: the request is
// served after the frame has been rendered, and the picture is there for the
// pages of the next frame. One request at a time, per ImGui context.
#pragma once

#include "core/rgba_image.hpp"

#include <optional>

namespace kelvoran::ui {

// Asks for a picture of the frame being drawn now.
void request_window_screenshot();
bool window_screenshot_requested();

// Hands over a picture (RGBA, top row first, premultiplied colours) and ends the request.
void deliver_window_screenshot(RgbaImage picture);
// Serves a pending request from the framebuffer just rendered (read buffer,
// `width` x `height` pixels); the window is opaque, so alpha is 255. Needs a
// current GL context; nothing happens without a request.
void serve_window_screenshot(int width, int height);

// The picture delivered for the request, taken out; none while it has not come.
std::optional<RgbaImage> take_window_screenshot();

}  // namespace kelvoran::ui
