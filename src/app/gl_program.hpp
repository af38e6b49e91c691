// Small GL helpers of the launcher's own shader effects: a program made of the
// full-viewport triangle and a fragment source, GL error draining and a copy
// of part of the framebuffer into a texture. Need a current GL context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran::ui {

struct GlProgram {
  unsigned program = 0;
  unsigned vertex_array = 0;  // empty: the triangle comes from gl_VertexID
};

// The version header of both shaders: "#version 300 es" with high float
// precision on OpenGL ES, "#version 330 core" otherwise.
std::string_view shader_header(bool es);
// OpenGL 3.3 or OpenGL ES 3.0 and later (`version` as 10 * major + minor).
bool gl_version_supported(bool es, int version);

// The vertex stage: one triangle over the whole viewport with `uv` from
// (0, 0) at the bottom left to (1, 1) at the top right.
extern const char* const FULL_VIEWPORT_VERTEX_BODY;

// Compiles the vertex stage and `fragment_source` under the context's header,
// links them and makes an empty vertex array. Nothing when the context is too
// old, a stage does not compile, the link fails or GL hands out no name.
std::optional<GlProgram> build_program(std::string_view fragment_source);
void delete_program(const GlProgram& program);
// Uniform location by name, nothing when the linked program does not report it.
std::optional<int> uniform_location(const GlProgram& program, const char* name);

// Forgets errors raised earlier by other code, so that a check right after a
// call reports only that call (at most a bounded number of them).
void drain_gl_errors();

// A framebuffer rectangle in physical pixels, y from the bottom.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A new RGBA8 texture (nearest, clamped) holding a copy of that rectangle of
// the read framebuffer; nothing for an empty rectangle or when GL reports an error.
std::optional<unsigned> copy_framebuffer_to_texture(PixelRect rect);

}  // namespace kelvoran::ui
