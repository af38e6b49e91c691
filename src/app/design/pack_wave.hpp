// The pack wave: when another pack is picked, the page's old picture is
// captured, the pick is applied, the new picture captured, and a soft,
// pixelating front sweeps from left to right for 1.05 s, tinted with the accent.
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
#include <variant>

namespace kelvoran {
class LauncherApp;
}

namespace kelvoran::ui {

inline constexpr double PACK_WAVE_SECONDS = 1.05;
// The longest wait for the old picture before a pick is applied without a wave.
inline constexpr double PACK_WAVE_CAPTURE_WAIT_SECONDS = 0.16;

// Edge of the wave's pixel blocks for a viewport `height` pixels high.
float block_size(float height);

extern const char* const PACK_WAVE_FRAGMENT;

enum class WaveMode : std::uint8_t { Capture = 0, Draw = 1, Release = 2 };

struct WavePaint {
  WaveMode mode = WaveMode::Capture;
  float progress = 0.f;  // draw only, 0..1
  std::uint64_t generation = 0;
  Color32 accent;
};

struct WaveProgram {
  GlProgram gl;
  // old_frame, new_frame, resolution, progress, accent
  std::array<std::optional<int>, 5> uniforms;
};

struct CapturedFrames {
  std::uint64_t generation = 0;
  int width = 0, height = 0;  // of the viewport at the old picture's capture
  unsigned old_frame = 0;
  std::optional<unsigned> new_frame;
};

// The GL work of the wave, apart so that the renderer's rules run without GL in tests.
class WaveGpu {
 public:
  virtual ~WaveGpu() = default;
  virtual std::optional<WaveProgram> build() = 0;
  virtual std::optional<unsigned> capture(PixelRect viewport) = 0;
  virtual void draw(const WaveProgram& program, const CapturedFrames& frames, PixelRect viewport,
                    const WavePaint& paint) = 0;
  virtual void delete_texture(unsigned texture) = 0;
  virtual void delete_program(const WaveProgram& program) = 0;
};

// The real one, with the wave's fragment source (tests pass a broken one).
std::unique_ptr<WaveGpu> make_gl_wave_gpu(std::string fragment_source = PACK_WAVE_FRAGMENT);

// The GL side: program and captured pictures, shared with the paint callbacks.
// Every public member takes the renderer's lock.
class PackWaveRenderer {
 public:
  explicit PackWaveRenderer(std::unique_ptr<WaveGpu> gpu);

  void paint(const WavePaint& paint, PixelRect viewport);
  // Deletes the pictures, the vertex array and the program.
  void release();

  bool disabled() const;
  bool has_frames() const;
  bool holds_frames_of(std::uint64_t generation) const;
  bool program_built() const;

 private:
  void drop_frames();

  mutable std::mutex mutex_;
  std::unique_ptr<WaveGpu> gpu_;
  std::optional<WaveProgram> program_;
  std::optional<CapturedFrames> frames_;
  bool disabled_ = false;
};

namespace wave_phase {
struct Idle {};
struct AwaitingCapture {
  std::string pack;
  std::uint64_t generation = 0;
  PaintRect rect;
  double since = 0;
};
struct Running {
  PaintRect rect;
  std::uint64_t generation = 0;
  double start = 0;
};
}  // namespace wave_phase
using WavePhase = std::variant<wave_phase::Idle, wave_phase::AwaitingCapture, wave_phase::Running>;

struct PackWave final : GlEffect {
  PackWave();
  explicit PackWave(std::shared_ptr<PackWaveRenderer> renderer);

  std::optional<std::string> pending;  // the last pick not applied yet
  WavePhase phase;
  std::shared_ptr<PackWaveRenderer> renderer;
  std::uint64_t generation = 0;  // transitions started so far

  // Once per frame after the page is laid out, with the frame's time; the
  // result is a pack the caller must select now.
  std::optional<std::string> advance(double now, PaintRect rect, bool allowed);
  // The same on ImGui's clock.
  std::optional<std::string> advance(PaintRect rect, bool allowed);
  // After the page's content: the capture, draw or release callback on a
  // window of its own drawn over every page window, and while the wave runs an
  // input region over `rect` that keeps the content under it from reacting.
  void paint(PaintRect rect, Color32 accent);
  void paint(double now, PaintRect rect, Color32 accent);

  void release_gl() override;
};

// Adds one wave callback over `rect` to `dl` (PackWave::paint adds its own).
void add_pack_wave_callback(ImDrawList* dl, PaintRect rect, const WavePaint& paint,
                            std::shared_ptr<PackWaveRenderer> renderer);

// The application's wave, made in its slot on first use.
PackWave& pack_wave_of(LauncherApp& app);

}  // namespace kelvoran::ui
