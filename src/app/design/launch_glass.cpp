/*
 * Draws a frosted panel over a banner image with a GL shader queued as a draw-list paint callback.
 * add_launch_glass queues a callback holding a copy of the parameters and a shared renderer. When
 * the callback runs, paint builds the program on first use under the mutex, caches uniform
 * locations and whether the banner stores sRGB, then sets the uniforms and draws. The shader
 * averages nine premultiplied banner samples per 28-point tile with weights 4, 2 and 1 summing to
 * 16, lays the result over the panel colour, shades it by a left-to-right ramp and becomes solid
 * panel colour toward the bottom.
 */
#include "app/design/launch_glass.hpp"

#include "launcher/launcher_app.hpp"

#include <epoxy/gl.h>

#include <utility>

namespace kelvoran::ui {

// Our textures hold straight alpha, so each banner sample is premultiplied
// before the blur and before it is laid over the panel colour.
const char* const LAUNCH_GLASS_FRAGMENT = R"(in vec2 uv;
out vec4 result;
uniform sampler2D banner;
uniform vec4 area_uv;
uniform vec2 panel_size;
uniform vec3 panel_color;
uniform vec3 banner_shade;
uniform float top_opacity;
uniform bool srgb_texture;

vec4 banner_at(vec2 q) {
  vec4 s = texture(banner, area_uv.xy + area_uv.zw * q / panel_size);
  return vec4(s.rgb * s.a, s.a);
}

vec3 encode_srgb(vec3 x) {
  vec3 low = x * 12.92;
  vec3 high = 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055;
  return mix(high, low, vec3(lessThan(x, vec3(0.0031308))));
}

void main() {
  vec2 position = vec2(uv.x, 1.0 - uv.y);
  vec2 point = position * panel_size;
  float depth = position.y;
  vec2 tile = (floor(point / 28.0) + 0.5) * 28.0;
  vec4 blurred = 4.0 * banner_at(tile)
      + 2.0 * (banner_at(tile + vec2(12.0, 0.0)) + banner_at(tile - vec2(12.0, 0.0))
             + banner_at(tile + vec2(0.0, 12.0)) + banner_at(tile - vec2(0.0, 12.0)))
      + banner_at(tile + vec2(12.0, 12.0)) + banner_at(tile + vec2(-12.0, 12.0))
      + banner_at(tile + vec2(12.0, -12.0)) + banner_at(tile + vec2(-12.0, -12.0));
  blurred /= 16.0;
  vec3 rgb = blurred.rgb;
  if (srgb_texture) rgb = encode_srgb(max(rgb, vec3(0.0)));
  vec3 scenery = rgb + panel_color * (1.0 - blurred.a);
  float shade = position.x < 0.46 ? mix(0.90, 0.30, position.x / 0.46)
                                  : mix(0.30, 0.0, (position.x - 0.46) / 0.54);
  scenery = mix(scenery, banner_shade, shade);
  float opacity = mix(top_opacity, 1.0, smoothstep(0.02, 0.99, depth));
  result = vec4(mix(scenery, panel_color, opacity), 1.0);
}
)";

// Turns the premultiplied shade into straight floats in 0..1. Each channel is decoded to linear,
// divided by alpha, re-encoded to a byte and divided by 255. Alpha 0 leaves the channels
// undivided, and alpha itself is not passed on.
std::array<float, 3> banner_shade_value(Color32 shade) {
  const std::uint8_t bytes[3] = {shade.r, shade.g, shade.b};
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    float v = linear_from_byte(bytes[i]);
    if (shade.a != 0) v /= static_cast<float>(shade.a) / 255.f;
    out[i] = static_cast<float>(byte_from_linear(v)) / 255.f;
  }
  return out;
}

bool is_srgb_internal_format(int format) {
  // Accepts both the sized and the unsized sRGB internal formats.
  return format == GL_SRGB8_ALPHA8 || format == GL_SRGB8 || format == GL_SRGB || format == GL_SRGB_ALPHA;
}

namespace {

// What the banner texture really holds decides whether its samples are linear:
// our registry uploads RGBA8, whatever extensions the driver lists.
bool banner_is_srgb(GLuint texture) {
  // glGetTexLevelParameteriv exists on desktop GL and on ES from 3.1, so earlier ES versions count
  // the banner as linear.
  if (!epoxy_is_desktop_gl() && epoxy_gl_version() < 31) return false;  // no query before ES 3.1
  GLint format = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, 0);
  return is_srgb_internal_format(format);
}

class LaunchGlassCallback final : public PaintCallback {
 public:
  LaunchGlassCallback(LaunchGlassParams params, std::shared_ptr<LaunchGlassRenderer> renderer)
      : params_(params), renderer_(std::move(renderer)) {}
  // The callback owns its copy of the parameters, so the draw list can run it after the caller's
  // values have changed.
  void paint(const PaintInfo& info) override { renderer_->paint(params_, info); }
  void print(PaintPrint& out) const override {
    // Adds the banner and every parameter that paint reads to the print, so two callbacks with the
    // same inputs print alike.
    out.texture(params_.banner);
    out.mix(&params_.area_uv, sizeof params_.area_uv);
    out.mix(&params_.panel, sizeof params_.panel);
    out.mix(&params_.panel_color, sizeof params_.panel_color);
    out.mix(&params_.shade, sizeof params_.shade);
    out.mix(&params_.light, sizeof params_.light);
  }

 private:
  LaunchGlassParams params_;
  std::shared_ptr<LaunchGlassRenderer> renderer_;
};

}  // namespace

LaunchGlassRenderer::LaunchGlassRenderer(std::string fragment_source) : fragment_source_(std::move(fragment_source)) {}

void LaunchGlassRenderer::paint(const LaunchGlassParams& p, const PaintInfo& info) {
  // Checked before taking the lock: a missing texture skips the frame without counting a build
  // attempt.
  if (!info.texture_exists(p.banner)) return;  // not uploaded yet or freed: try again next frame
  const auto banner = static_cast<GLuint>(p.banner);
  std::lock_guard lock(mutex_);
  // The program is built at most once per NotBuilt state. A failure stays Failed and is not
  // retried until release resets the state.
  if (state_ == State::NotBuilt) {
    ++build_attempts_;
    if (auto built = build_program(fragment_source_)) {
      ready_ = Ready{};
      ready_.program = *built;
      static const char* const names[UNIFORM_COUNT] = {"banner",       "area_uv",     "panel_size",  "panel_color",
                                                       "banner_shade", "top_opacity", "srgb_texture"};
      // Locations are optional, and a uniform the compiler dropped is skipped when the uniforms
      // are set below.
      for (int i = 0; i < UNIFORM_COUNT; ++i) ready_.uniforms[i] = uniform_location(*built, names[i]);
      // Queried once, from the banner present at build time. Later banners reuse this answer until
      // release.
      ready_.srgb_textures = banner_is_srgb(banner);
      state_ = State::Ready;
    } else {
      state_ = State::Failed;
    }
  }
  if (state_ != State::Ready) return;

  glUseProgram(ready_.program.program);
  glBindVertexArray(ready_.program.vertex_array);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, banner);
  const auto& u = ready_.uniforms;
  if (u[BANNER]) glUniform1i(*u[BANNER], 0);
  if (u[AREA_UV])
    glUniform4f(*u[AREA_UV], p.area_uv.min.x, p.area_uv.min.y, p.area_uv.width(), p.area_uv.height());
  if (u[PANEL_SIZE]) glUniform2f(*u[PANEL_SIZE], p.panel.width(), p.panel.height());
  if (u[PANEL_COLOR])
    glUniform3f(*u[PANEL_COLOR], p.panel_color.r / 255.f, p.panel_color.g / 255.f, p.panel_color.b / 255.f);
  if (u[BANNER_SHADE]) {
    auto s = banner_shade_value(p.shade);
    glUniform3f(*u[BANNER_SHADE], s[0], s[1], s[2]);
  }
  // top_opacity of the light setting gives the opacity at the top edge, and the shader eases it to
  // 1 toward the bottom.
  if (u[TOP_OPACITY]) glUniform1f(*u[TOP_OPACITY], top_opacity(p.light));
  if (u[SRGB_TEXTURE]) glUniform1i(*u[SRGB_TEXTURE], ready_.srgb_textures ? 1 : 0);
  // Draws three vertices from the program's vertex array, which is one triangle.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void LaunchGlassRenderer::release() {
  GlProgram gone;
  {
    std::lock_guard lock(mutex_);
    // std::exchange empties ready_ under the lock, and the GL program is deleted after unlocking.
    // A Failed state is reset as well, so the next paint tries to build again.
    if (state_ == State::Ready) gone = std::exchange(ready_, Ready{}).program;
    state_ = State::NotBuilt;
  }
  delete_program(gone);
}

LaunchGlassRenderer::State LaunchGlassRenderer::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool LaunchGlassRenderer::srgb_textures() const {
  std::lock_guard lock(mutex_);
  // Stays false until a build has succeeded.
  return state_ == State::Ready && ready_.srgb_textures;
}

int LaunchGlassRenderer::build_attempts() const {
  std::lock_guard lock(mutex_);
  return build_attempts_;
}

void add_launch_glass(ImDrawList* dl, const LaunchGlassParams& params, std::shared_ptr<LaunchGlassRenderer> renderer) {
  // A null renderer queues nothing.
  if (!renderer) return;
  add_paint_callback(dl, params.panel, std::make_unique<LaunchGlassCallback>(params, std::move(renderer)));
}

std::shared_ptr<LaunchGlassRenderer> launch_glass_of(LauncherApp& app) {
  // Created on the first call and stored in the app, so later calls share the same renderer.
  if (!app.launch_glass) app.launch_glass = std::make_shared<LaunchGlassRenderer>();
  return std::static_pointer_cast<LaunchGlassRenderer>(app.launch_glass);
}

}  // namespace kelvoran::ui
