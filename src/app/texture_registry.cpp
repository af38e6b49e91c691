/*
 * Uploads RGBA images as GL textures and tracks by GL name which of them are still alive. load
 * creates the texture and records its name with a rising sequence number in the shared State. It
 * returns a Texture whose release callback deletes the GL texture and removes the record; exists,
 * find, count and size read that record.
 */
#include "app/texture_registry.hpp"

#include <epoxy/gl.h>

namespace kelvoran::ui {

// Shared so each release callback can hold a weak_ptr: a handle that outlives the registry still
// deletes its texture and only skips the bookkeeping.
struct TextureRegistry::State {
  struct Entry {
    std::string name;
    std::uint64_t seq;
  };
  std::unordered_map<std::uint64_t, Entry> live;  // by GL name
  std::uint64_t next_seq = 0;
};

TextureRegistry::TextureRegistry() : state_(std::make_shared<State>()) {}
TextureRegistry::~TextureRegistry() = default;

Texture TextureRegistry::load(std::string_view name, const RgbaImage& image, TextureFilter filter) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // A single level with no mipmaps, so the texture is complete under either filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Rows are read tightly packed, whatever the width.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool sized = image.pixels.size() >= std::size_t(image.width) * image.height * 4;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, sized ? image.pixels.data() : nullptr);
  state_->live[tex] = State::Entry{std::string(name), ++state_->next_seq};
  std::weak_ptr<State> weak = state_;
  return Texture(tex, image.width, image.height, std::string(name), [weak](std::uint64_t id) {
    GLuint t = static_cast<GLuint>(id);
    glDeleteTextures(1, &t);
    if (auto s = weak.lock()) s->live.erase(id);
  });
}

bool TextureRegistry::exists(std::uint64_t id) const { return state_->live.contains(id); }

std::uint64_t TextureRegistry::find(std::string_view name) const {
  // Sequences start at 1, so any match beats the starting 0.
  std::uint64_t best = 0, best_seq = 0;
  for (const auto& [id, e] : state_->live) {
    if (e.name == name && e.seq > best_seq) best = id, best_seq = e.seq;
  }
  return best;
}

std::size_t TextureRegistry::count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& [id, e] : state_->live) n += e.name == name;
  return n;
}

std::size_t TextureRegistry::size() const { return state_->live.size(); }

}  // namespace kelvoran::ui
