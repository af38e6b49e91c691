// Our own GL painting inside an ImGui frame. ImGui 1.86's GL3 backend calls a
// draw-list callback with neither viewport nor scissor set for it, so the glue
// sets both: the viewport to the callback's rectangle and the scissor box to
// its clip rectangle (y flipped, times the framebuffer scale). Callback objects
// live in a per-frame arena until the next frame starts, and every one is
// followed by ImGui's reset-render-state callback.
#pragma once

#include "app/gl_program.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelvoran::ui {

class TextureRegistry;

struct PaintRect {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool empty() const { return !(max.x > min.x) || !(max.y > min.y); }
  friend bool operator==(const PaintRect& a, const PaintRect& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }
};

// What a callback gets when it runs: its rectangle in points and, in physical
// pixels with y from the bottom, the viewport and scissor box already set.
struct PaintInfo {
  PaintRect rect;
  PixelRect viewport;
  PixelRect scissor;
  // Whether the toolkit still has the texture of this id (a GL name).
  bool texture_exists(std::uint64_t id) const;
  const TextureRegistry* textures = nullptr;
};

// What a callback's painting depends on besides its rectangle and clip
// rectangle, mixed into the frame's fingerprint.
class PaintPrint {
 public:
  void mix(const void* data, std::size_t size);
  // A texture: its id and whether the toolkit still has it.
  void texture(std::uint64_t id);
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ull;
};

class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  virtual void paint(const PaintInfo& info) = 0;
  // Mixes in every input of `paint` (parameters, textures, animation state): a
  // frame whose draw data and callback inputs are unchanged is not painted again,
  // so an effect that animates changes an input and asks for the next frame.
  virtual void print(PaintPrint& out) const = 0;
};

// The viewport and scissor of a callback over `rect` clipped by `clip` (points)
// for a framebuffer of `framebuffer_height` pixels; nothing when either is empty.
struct PaintPlacement {
  PixelRect viewport, scissor;
};
std::optional<PaintPlacement> place_paint(PaintRect rect, ImVec4 clip, ImVec2 display_pos, ImVec2 framebuffer_scale,
                                          int framebuffer_height);

// Adds `callback` over `rect` to `dl`; a rectangle that is empty, or that
// nothing of the current clip rectangle shows, adds nothing.
void add_paint_callback(ImDrawList* dl, PaintRect rect, std::unique_ptr<PaintCallback> callback);

// The registry that answers `PaintInfo::texture_exists` in the current ImGui
// context (without one, GL itself is asked).
void set_paint_textures(const TextureRegistry* textures);

// A fingerprint of everything `dd` would paint: vertices, indices, draw
// commands with their clip rectangles and textures, and each paint callback's
// rectangle and inputs. None when the frame holds a callback added other than
// by add_paint_callback (its inputs are unknown, so it is always painted).
std::optional<std::uint64_t> frame_fingerprint(const ImDrawData* dd);

// Callback objects alive in the current context's arena (for tests).
std::size_t paint_arena_size();

}  // namespace kelvoran::ui
