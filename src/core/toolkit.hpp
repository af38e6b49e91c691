// What the application core needs of the GUI toolkit, without naming it:
// named texture uploads behind opaque handles, repaint requests and the bits
// of input state the frame logic reads. The window layer implements it; tests
// drive the core with a fake.
#pragma once

#include "core/rgba_image.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kelvoran {

enum class TextureFilter { Nearest, Linear };

// A reference-counted texture handle: the texture is released when the last
// copy is dropped. Copies and drops happen on the UI thread only.
class Texture {
 public:
  Texture() = default;
  Texture(std::uint64_t id, std::uint32_t width, std::uint32_t height, std::string name,
          std::function<void(std::uint64_t)> release)
      : d_(std::make_shared<Data>(id, width, height, std::move(name), std::move(release))) {}

  explicit operator bool() const { return d_ != nullptr; }
  std::uint64_t id() const { return d_ ? d_->id : 0; }  // the toolkit's texture id (GL name)
  std::uint32_t width() const { return d_ ? d_->width : 0; }
  std::uint32_t height() const { return d_ ? d_->height : 0; }
  const std::string& name() const {
    static const std::string none;
    return d_ ? d_->name : none;
  }

 private:
  struct Data {
    Data(std::uint64_t i, std::uint32_t w, std::uint32_t h, std::string n, std::function<void(std::uint64_t)> r)
        : id(i), width(w), height(h), name(std::move(n)), release(std::move(r)) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    std::uint64_t id;
    std::uint32_t width, height;
    std::string name;
    std::function<void(std::uint64_t)> release;
    ~Data() {
      if (release) release(id);
    }
  };
  std::shared_ptr<Data> d_;
};

class ToolkitContext {
 public:
  virtual ~ToolkitContext() = default;

  // Uploads an RGBA image as a named texture (edges clamped, no mipmaps).
  virtual Texture load_texture(std::string_view name, const RgbaImage& image, TextureFilter filter) = 0;

  // Asks for the next frame at once / no later than `after`.
  virtual void request_repaint() = 0;
  virtual void request_repaint_after(std::chrono::milliseconds after) = 0;

  // Any of the pointer buttons held down in this frame.
  virtual bool pointer_button_down() const = 0;
  // The system asked to close the main window in this frame.
  virtual bool close_requested() const = 0;
};

}  // namespace kelvoran
