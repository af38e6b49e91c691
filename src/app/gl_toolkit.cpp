/*
 * Passes texture loads to the registry and repaint requests to the scheduler kept in UI memory,
 * and reads button state from ImGui's IO; take_wait_seconds caps an idle wait at
 * IDLE_WAIT_SECONDS.
 */
#include "app/gl_toolkit.hpp"

#include "app/design/ui_memory.hpp"

#include <imgui.h>

#include <algorithm>

namespace kelvoran::ui {

// The longest the loop sleeps without input or a request.
constexpr double IDLE_WAIT_SECONDS = 0.2;

Texture GlToolkit::load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) {
  return textures_.load(name, image, filter);
}

void GlToolkit::request_repaint() { ui_memory().repaint().request_repaint(); }

void GlToolkit::request_repaint_after(std::chrono::milliseconds after) {
  // Converted to fractional seconds, so 250 ms is passed on as 0.25.
  ui_memory().repaint().request_repaint_after(std::chrono::duration<double>(after).count());
}

bool GlToolkit::pointer_button_down() const {
  const ImGuiIO& io = ImGui::GetIO();
  // Checks only the first five MouseDown slots; any held button counts.
  return std::any_of(std::begin(io.MouseDown), std::begin(io.MouseDown) + 5, [](bool b) { return b; });
}

double GlToolkit::take_wait_seconds() { return ui_memory().repaint().take_wait_seconds(IDLE_WAIT_SECONDS); }

}  // namespace kelvoran::ui
