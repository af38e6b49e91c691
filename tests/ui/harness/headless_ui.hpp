// ImGui without a window: an own context with a built font atlas, scripted
// pointer and keys, a fake clock, and the frame's draw data to inspect.
#pragma once

#include "app/design/ui_memory.hpp"
#include "core/toolkit.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

namespace kelvoran::ui::testing {

struct HeadlessOptions {
  ImVec2 display{1440.f, 960.f};
  bool launcher_fonts = true;  // false: only ImGui's own font (faster start)
  double frame_seconds = 1.0 / 60.0;
};

// Options for logic and geometry tests: ImGui's own font only, which starts fast.
inline HeadlessOptions logic_only(double frame_seconds = 1.0 / 60.0) {
  HeadlessOptions o;
  o.launcher_fonts = false;
  o.frame_seconds = frame_seconds;
  return o;
}

class HeadlessUi {
 public:
  explicit HeadlessUi(HeadlessOptions options = {});
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  // One frame: `draw` runs inside a borderless window covering the display
  // ("host", no padding), so its region is the whole display. The fake clock
  // advances by the frame time first.
  void frame(const std::function<void()>& draw);
  // Runs frames until `done` holds after one (at most `limit` frames); true when it did.
  bool frames_until(const std::function<void()>& draw, const std::function<bool()>& done, int limit = 120);
  // For work on other threads: frames a few milliseconds apart until `done` holds after one,
  // false once `budget` of wall time has passed. A frame count is no bound on a loaded machine.
  bool frames_until_ready(const std::function<void()>& draw, const std::function<bool()>& done,
                          std::chrono::milliseconds budget = std::chrono::seconds(30));

  void set_frame_seconds(double s) { frame_seconds_ = s; }
  double now() const { return clock_; }  // the fake clock, also the repaint scheduler's

  // Input for the next frames.
  void move_mouse(ImVec2 pos);
  void mouse_down(int button = 0);
  void mouse_up(int button = 0);
  // Moves to `pos`, presses and releases over two frames of `draw`.
  void click(ImVec2 pos, const std::function<void()>& draw);
  void key_down(ImGuiKey key);
  void key_up(ImGuiKey key);
  void press_key(ImGuiKey key, const std::function<void()>& draw);  // down for one frame, then up
  void type_text(std::string_view utf8);

  // What the last frame drew.
  const ImDrawData* draw_data() const { return ImGui::GetDrawData(); }
  ImDrawList* host_draw_list() const { return host_draw_list_; }
  const std::vector<WidgetLogEntry>& widget_log() const { return ui_memory().widget_log(); }
  const WidgetLogEntry* find_widget(std::string_view label) const { return ui_memory().find_widget(label); }
  ImGuiMouseCursor cursor() const { return cursor_; }

  ImGuiContext* context() const { return ctx_; }

 private:
  ImGuiContext* ctx_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  double clock_ = 1000.0;
  double frame_seconds_;
  ImDrawList* host_draw_list_ = nullptr;
  ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
};

// Any pointer button held in the current ImGui context: what the application's
// toolkit answers, for test::FakeToolkit where the frame logic asks it.
bool imgui_pointer_down();

// Triangles of a draw list as vertex triples, for geometry checks.
struct Triangle {
  ImDrawVert v[3];
};
std::vector<Triangle> triangles_of(const ImDrawList* dl);

// A glyph drawn from the font atlas: its quad on screen, the font it was
// baked in and its rectangle in that bake (X0..Y1), found by its atlas corners.
struct GlyphQuad {
  ImVec2 min, max;
  const ImFont* font;
  const ImFontGlyph* glyph;
  float scale() const { return (max.y - min.y) / (glyph->Y1 - glyph->Y0); }
};
// Every whole glyph quad of a frame (glyphs clipped on the CPU are left out).
std::vector<GlyphQuad> glyph_quads(const ImDrawData* dd);

// Texture ids a frame's draw data draws with.
std::set<std::uint64_t> drawn_textures(const ImDrawData* dd);

}  // namespace kelvoran::ui::testing
