/*
 * Builds the GL shader programs that paint the whole viewport, and copies part of the framebuffer
 * into a texture. build_program picks the GLSL header for desktop GL or GL ES from the running
 * context, compiles the shared vertex stage and the caller's fragment body under it, links them,
 * and makes an empty vertex array for draws without attributes. Any step that fails deletes what
 * was made so far and yields nothing. delete_program frees what build_program returned.
 */
#include "app/gl_program.hpp"

#include <epoxy/gl.h>

#include <string>

namespace kelvoran::ui {

// Vertex ids 0, 1 and 2 give the corners (0,0), (2,0) and (0,2). That is one triangle over clip
// space -1..3 that covers the viewport, with uv running 0..1 across the visible part.
const char* const FULL_VIEWPORT_VERTEX_BODY = R"(out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

std::string_view shader_header(bool es) {
  return es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
}

// The version comes as major*10+minor, as epoxy reports it, so 3.3 is 33; this must match the 330
// core and 300 es headers above.
bool gl_version_supported(bool es, int version) { return es ? version >= 30 : version >= 33; }

namespace {

// Compiles one stage; 0 when it does not compile.
GLuint compile(GLenum kind, std::string_view header, std::string_view body) {
  GLuint shader = glCreateShader(kind);
  if (shader == 0) return 0;
  std::string source;
  source.reserve(header.size() + body.size());
  source.append(header).append(body);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

std::optional<GlProgram> build_program(std::string_view fragment_source) {
  const bool es = !epoxy_is_desktop_gl();
  if (!gl_version_supported(es, epoxy_gl_version())) return std::nullopt;
  const std::string_view header = shader_header(es);
  GLuint program = glCreateProgram();
  if (program == 0) return std::nullopt;
  GLuint vertex = compile(GL_VERTEX_SHADER, header, FULL_VIEWPORT_VERTEX_BODY);
  if (vertex == 0) {
    glDeleteProgram(program);
    return std::nullopt;
  }
  glAttachShader(program, vertex);
  glDeleteShader(vertex);  // stays alive while attached
  GLuint fragment = compile(GL_FRAGMENT_SHADER, header, fragment_source);
  if (fragment == 0) {
    glDeleteProgram(program);
    return std::nullopt;
  }
  glAttachShader(program, fragment);
  glDeleteShader(fragment);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(program);
    return std::nullopt;
  }
  GLuint vao = 0;
  // Core and ES 3 contexts draw only with a vertex array bound, even when the vertex stage reads
  // no attributes.
  glGenVertexArrays(1, &vao);
  if (vao == 0) {
    glDeleteProgram(program);
    return std::nullopt;
  }
  return GlProgram{program, vao};
}

void delete_program(const GlProgram& p) {
  if (p.vertex_array != 0) {
    GLuint vao = p.vertex_array;
    glDeleteVertexArrays(1, &vao);
  }
  if (p.program != 0) glDeleteProgram(p.program);
}

std::optional<int> uniform_location(const GlProgram& p, const char* name) {
  GLint loc = glGetUniformLocation(p.program, name);
  if (loc < 0) return std::nullopt;
  return loc;
}

void drain_gl_errors() {
  // A lost context can report an error forever; a few reads clear any real backlog.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

std::optional<unsigned> copy_framebuffer_to_texture(PixelRect r) {
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  // Clears older errors first, so the glGetError check after the copy sees only errors raised by
  // this copy.
  drain_gl_errors();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return std::nullopt;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.x, r.y, r.width, r.height, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &tex);
    return std::nullopt;
  }
  // The caller owns this texture name and deletes it with glDeleteTextures.
  return tex;
}

}  // namespace kelvoran::ui
