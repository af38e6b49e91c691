// The launch glass: a frosted, shaded pane through which the pack banner shows
// behind the launch panel, drawn by a fragment shader inside the ImGui frame.
#pragma once

#include "app/design/color.hpp"
#include "app/gl_program.hpp"
#include "app/paint_callback.hpp"
#include "core/gl_effect.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct ImDrawList;

namespace kelvoran {
class LauncherApp;
}

namespace kelvoran::ui {

struct LaunchGlassParams {
  std::uint64_t banner = 0;  // texture id of the banner
  PaintRect area_uv;         // the banner's part under the panel, texture coordinates 0..1
  PaintRect panel;           // points; also the callback's rectangle
  Color32 panel_color;       // premultiplied
  Color32 shade;             // premultiplied; darkens the banner's left side
  bool light = false;        // the palette is a light one
};

inline constexpr float LIGHT_TOP_OPACITY = 0.78f;
inline constexpr float DARK_TOP_OPACITY = 0.58f;

inline float top_opacity(bool light) { return light ? LIGHT_TOP_OPACITY : DARK_TOP_OPACITY; }
// The shade as non-premultiplied sRGB components 0..1: each byte through linear
// light, divided by the alpha (when not zero) and back to a byte.
std::array<float, 3> banner_shade_value(Color32 shade);
// Whether textures of this internal format are sampled as linear light.
bool is_srgb_internal_format(int format);

extern const char* const LAUNCH_GLASS_FRAGMENT;

// One per application, shared with every glass callback of every frame. The
// program is made on the first paint that has a banner; a failed build is not
// tried again until release.
class LaunchGlassRenderer final : public GlEffect {
 public:
  enum class State { NotBuilt, Failed, Ready };

  explicit LaunchGlassRenderer(std::string fragment_source = LAUNCH_GLASS_FRAGMENT);

  // Draws into the viewport the glue has set; needs the GL context.
  void paint(const LaunchGlassParams& params, const PaintInfo& info);
  // Deletes the program and vertex array; the next paint builds again.
  void release();
  void release_gl() override { release(); }

  State state() const;
  bool srgb_textures() const;  // of the ready program; false otherwise
  int build_attempts() const;  // builds tried so far

 private:
  enum Uniform { BANNER, AREA_UV, PANEL_SIZE, PANEL_COLOR, BANNER_SHADE, TOP_OPACITY, SRGB_TEXTURE, UNIFORM_COUNT };
  struct Ready {
    GlProgram program;
    std::array<std::optional<int>, UNIFORM_COUNT> uniforms;
    bool srgb_textures = false;
  };

  mutable std::mutex mutex_;
  std::string fragment_source_;
  State state_ = State::NotBuilt;
  Ready ready_;
  int build_attempts_ = 0;
};

// Adds the glass over `params.panel` to `dl`.
void add_launch_glass(ImDrawList* dl, const LaunchGlassParams& params, std::shared_ptr<LaunchGlassRenderer> renderer);

// The application's renderer, made in its slot on first use.
std::shared_ptr<LaunchGlassRenderer> launch_glass_of(LauncherApp& app);

}  // namespace kelvoran::ui
