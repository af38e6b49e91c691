// A WaveGpu without GL: hands out texture names, records what was asked.
#pragma once

#include "app/design/pack_wave.hpp"

#include <memory>
#include <vector>

namespace kelvoran::ui::testing {

// Shared through shared_ptr between the test and the fake, so the test can read the counts and
// flip build_ok or capture_ok after the renderer owns the fake.
struct FakeGpuLog {
  int builds = 0, captures = 0, draws = 0, programs_deleted = 0;
  bool build_ok = true, capture_ok = true;
  // Each successful capture returns this name and then increments it, so every texture name is
  // unique.
  unsigned next_texture = 100;
  std::vector<unsigned> deleted;
  // Stays −1 until the first draw.
  float last_progress = -1.f;
  PixelRect last_capture;
};

class FakeWaveGpu final : public WaveGpu {
 public:
  explicit FakeWaveGpu(std::shared_ptr<FakeGpuLog> log) : log_(std::move(log)) {}
  // Counts every attempt, failed ones too, and returns a fixed program when build_ok is set.
  std::optional<WaveProgram> build() override {
    ++log_->builds;
    if (!log_->build_ok) return std::nullopt;
    return WaveProgram{GlProgram{7, 8}, {}};
  }
  // A failed capture is still counted and its viewport recorded, but it uses up no texture name.
  std::optional<unsigned> capture(PixelRect viewport) override {
    ++log_->captures;
    log_->last_capture = viewport;
    if (!log_->capture_ok) return std::nullopt;
    return log_->next_texture++;
  }
  // Records only the draw count and the progress; the frames and viewport are ignored.
  void draw(const WaveProgram&, const CapturedFrames&, PixelRect, const WavePaint& paint) override {
    ++log_->draws;
    log_->last_progress = paint.progress;
  }
  // Deleted names are kept in the order of deletion.
  void delete_texture(unsigned t) override { log_->deleted.push_back(t); }
  void delete_program(const WaveProgram&) override { ++log_->programs_deleted; }

 private:
  std::shared_ptr<FakeGpuLog> log_;
};

inline std::shared_ptr<PackWaveRenderer> fake_renderer(const std::shared_ptr<FakeGpuLog>& log) {
  // The caller keeps the log to inspect what the renderer asked of the fake.
  return std::make_shared<PackWaveRenderer>(std::make_unique<FakeWaveGpu>(log));
}

}  // namespace kelvoran::ui::testing
