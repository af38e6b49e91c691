// The pack wave's transition rules on a fake clock and its renderer's rules on
// a GPU stand-in: when a pick is applied, when pictures are taken, drawn and freed.
#include "app/design/pack_wave.hpp"
#include "fake_wave_gpu.hpp"

#include <gtest/gtest.h>

using namespace kelvoran::ui;
using kelvoran::ui::testing::FakeGpuLog;
using kelvoran::ui::testing::fake_renderer;

namespace {

// Each step uses this paint rectangle unless told otherwise. A step with a different rectangle
// ends a transition in the same frame.
const PaintRect RECT{ImVec2(240, 60), ImVec2(1440, 960)};
// The capture and draw helpers use this viewport by default. A draw whose viewport differs from
// the captured one, even by one pixel of width, is skipped.
const PixelRect VIEWPORT{240, 0, 1200, 900};

// The fixture couples a PackWave to a fake renderer. Its clock moves only through step, so each
// test sets frame times by the size of its steps.
struct Wave {
  // The log is shared with the fake renderer, so the tests can count builds, captures, draws and
  // deleted textures after the renderer has been handed to the wave.
  std::shared_ptr<FakeGpuLog> log = std::make_shared<FakeGpuLog>();
  PackWave wave{fake_renderer(log)};
  double now = 100.0;

  // Moves the clock by dt (one 60 Hz frame by default) and runs one frame of the wave. It returns
  // the pack that frame applies, or nullopt when no pack is applied yet.
  std::optional<std::string> step(double dt = 1.0 / 60, bool allowed = true, PaintRect rect = RECT) {
    now += dt;
    return wave.advance(now, rect, allowed);
  }
  // Plays the role of the frame's paint callback in Capture mode. Once the renderer holds a
  // picture of this generation, the next step can start the wave.
  void capture(std::uint64_t generation, PixelRect viewport = VIEWPORT) {
    wave.renderer->paint(WavePaint{WaveMode::Capture, 0.f, generation, {}}, viewport);
  }
  void draw(std::uint64_t generation, float progress, PixelRect viewport = VIEWPORT) {
    wave.renderer->paint(WavePaint{WaveMode::Draw, progress, generation, {}}, viewport);
  }
  bool idle() const { return std::holds_alternative<wave_phase::Idle>(wave.phase); }
  bool awaiting() const { return std::holds_alternative<wave_phase::AwaitingCapture>(wave.phase); }
  bool running() const { return std::holds_alternative<wave_phase::Running>(wave.phase); }
  // Pick, first frame, capture: the next step applies the pick and starts the wave.
  void start(const std::string& pack) {
    // The first step turns the pick into AwaitingCapture and raises the generation. The capture
    // below must use that new number.
    wave.pending = pack;
    ASSERT_EQ(step(), std::nullopt);
    ASSERT_TRUE(awaiting());
    capture(wave.generation);
    ASSERT_EQ(step(), pack);
    ASSERT_TRUE(running());
  }
};

}  // namespace

// When the wave is not allowed, no generation is spent and nothing is built on the GPU. The pick
// comes straight back from the same step.
TEST(PackWaveRules, NotAllowedAppliesThePickInTheSameFrame) {
  Wave w;
  EXPECT_EQ(w.step(), std::nullopt);  // nothing picked: nothing happens
  w.wave.pending = "survival";
  EXPECT_EQ(w.step(1.0 / 60, false), "survival");
  EXPECT_EQ(w.wave.pending, std::nullopt);
  EXPECT_EQ(w.wave.generation, 0u);
  EXPECT_TRUE(w.idle());
  EXPECT_EQ(w.log->builds, 0);
}

TEST(PackWaveRules, PickIsAppliedOnceTheOldPictureIsTakenAndTheWaveRunsItsLength) {
  Wave w;
  w.wave.pending = "creative";
  EXPECT_EQ(w.step(), std::nullopt);
  ASSERT_TRUE(w.awaiting());
  const auto& waiting = std::get<wave_phase::AwaitingCapture>(w.wave.phase);
  EXPECT_EQ(waiting.pack, "creative");
  EXPECT_EQ(waiting.generation, 1u);
  EXPECT_EQ(w.wave.generation, 1u);
  EXPECT_EQ(w.step(), std::nullopt);  // no picture yet, still inside the wait
  EXPECT_TRUE(w.awaiting());

  // The next step applies the pick only after a picture of generation 1 exists. The step before
  // this one proved that waiting alone does not apply it.
  w.capture(1);
  EXPECT_EQ(w.step(), "creative");
  ASSERT_TRUE(w.running());
  const double start = std::get<wave_phase::Running>(w.wave.phase).start;
  // The wave's length counts from the frame that applied the pick, not from the frame that made
  // it.
  EXPECT_EQ(start, w.now);
  EXPECT_EQ(w.step(PACK_WAVE_SECONDS - 0.02), std::nullopt);
  EXPECT_TRUE(w.running());
  EXPECT_EQ(w.step(0.02 + 1e-9), std::nullopt);  // 1.05 s after the start: over
  EXPECT_TRUE(w.idle());
  // Ending the wave leaves the generation alone. Only a new transition raises it.
  EXPECT_EQ(w.wave.generation, 1u);
}

// The wait is measured from the frame that entered AwaitingCapture. At 0.15 s it still waits; just
// past PACK_WAVE_CAPTURE_WAIT_SECONDS the pack is applied and the phase returns to Idle.
TEST(PackWaveRules, PickWithoutAPictureWithinTheWaitIsAppliedWithoutAWave) {
  Wave w;
  w.wave.pending = "event";
  w.step();
  const double since = w.now;
  // Calling advance directly places each frame at an exact offset from the frame that started the
  // wait.
  EXPECT_EQ(w.wave.advance(since + 0.15, RECT, true), std::nullopt);
  EXPECT_TRUE(w.awaiting());
  EXPECT_EQ(w.wave.advance(since + PACK_WAVE_CAPTURE_WAIT_SECONDS + 1e-9, RECT, true), "event");
  EXPECT_TRUE(w.idle());
}

// The second pick replaces the awaited pack without starting a new transition. The capture of
// generation 1 still counts, and the step returns "second".
TEST(PackWaveRules, OfTwoPicksBeforeTheCaptureOnlyTheSecondIsApplied) {
  Wave w;
  w.wave.pending = "first";
  w.step();
  w.wave.pending = "second";
  EXPECT_EQ(w.step(), std::nullopt);  // still waiting; the newer pick waits in pending
  w.capture(1);
  EXPECT_EQ(w.step(), "second");
  EXPECT_TRUE(w.running());
  EXPECT_EQ(w.wave.pending, std::nullopt);
}

TEST(PackWaveRules, PickDuringAWaveWaitsForItsEndAndItsOwnCapture) {
  Wave w;
  w.start("a");
  w.wave.pending = "b";
  EXPECT_EQ(w.step(0.5), std::nullopt);
  EXPECT_TRUE(w.running());
  EXPECT_EQ(w.wave.pending, "b");
  // 0.5 s plus 0.6 s puts this frame 1.1 s after the start, past the wave's length. The same step
  // ends the wave and turns the waiting pick into a new transition of generation 2.
  EXPECT_EQ(w.step(0.6), std::nullopt);  // the wave is over: the next transition starts
  ASSERT_TRUE(w.awaiting());
  EXPECT_EQ(w.wave.generation, 2u);
  // Pictures taken for generation 1 do not satisfy generation 2, so a fresh capture is needed.
  EXPECT_FALSE(w.wave.renderer->holds_frames_of(2));
  EXPECT_EQ(w.step(), std::nullopt);
  w.capture(2);
  EXPECT_EQ(w.step(), "b");
  EXPECT_TRUE(w.running());
}

TEST(PackWaveRules, ChangedRectangleOrDisallowingEndsTheTransitionAtOnce) {
  // Only the right edge moves, from 1440 to 1300. That is enough to count as a changed rectangle.
  const PaintRect resized{ImVec2(240, 60), ImVec2(1300, 960)};
  {  // running, with a pick waiting: the pick is applied
    Wave w;
    w.start("a");
    w.wave.pending = "b";
    EXPECT_EQ(w.step(1.0 / 60, true, resized), "b");
    EXPECT_TRUE(w.idle());
  }
  {  // running, nothing waiting
    Wave w;
    w.start("a");
    EXPECT_EQ(w.step(1.0 / 60, true, resized), std::nullopt);
    EXPECT_TRUE(w.idle());
  }
  {  // awaiting its picture: its own pack is applied
    Wave w;
    w.wave.pending = "a";
    w.step();
    EXPECT_EQ(w.step(1.0 / 60, true, resized), "a");
    EXPECT_TRUE(w.idle());
  }
  {  // awaiting, then not allowed (page changed): a newer pick wins
    Wave w;
    w.wave.pending = "a";
    w.step();
    w.wave.pending = "b";
    // The newer pending pick wins over the pack the transition was waiting for. The awaited "a" is
    // never returned.
    EXPECT_EQ(w.step(1.0 / 60, false), "b");
    EXPECT_TRUE(w.idle());
  }
  {  // running, not allowed
    Wave w;
    w.start("a");
    EXPECT_EQ(w.step(1.0 / 60, false), std::nullopt);
    EXPECT_TRUE(w.idle());
  }
}

// A failure in either GPU stage turns the renderer off. From then on every pick is applied at
// once, as if the wave were not allowed.
TEST(PackWaveRules, FailedCaptureDisablesTheWaveForTheRestOfTheRun) {
  for (bool build_fails : {true, false}) {
    SCOPED_TRACE(build_fails ? "program does not build" : "copy fails");
    Wave w;
    (build_fails ? w.log->build_ok : w.log->capture_ok) = false;
    w.wave.pending = "a";
    w.step();
    w.capture(1);
    EXPECT_TRUE(w.wave.renderer->disabled());
    EXPECT_FALSE(w.wave.renderer->has_frames());
    EXPECT_EQ(w.step(), "a");  // the next frame applies the pick without a wave
    EXPECT_TRUE(w.idle());
    w.wave.pending = "b";
    EXPECT_EQ(w.step(), "b");  // and every later pick at once
    // The generation stays at 1 because a disabled renderer never sends the wave back into
    // AwaitingCapture.
    EXPECT_EQ(w.wave.generation, 1u);
    w.capture(2);  // nothing is tried again
    EXPECT_EQ(w.log->builds, 1);
    // The bound is "at most one": a failed build means no copy was tried, while a failed copy was
    // tried exactly once.
    EXPECT_LE(w.log->captures, 1);
  }
}

// The program is built on the first capture and reused afterwards. A capture for the same
// generation does nothing, and a new generation frees the earlier picture before taking its own.
TEST(PackWaveRenderer, CaptureTakesTheOldPictureOncePerTransitionAndBuildsOnce) {
  auto log = std::make_shared<FakeGpuLog>();
  auto r = fake_renderer(log);
  r->paint(WavePaint{WaveMode::Capture, 0.f, 1, {}}, VIEWPORT);
  r->paint(WavePaint{WaveMode::Capture, 0.f, 1, {}}, VIEWPORT);  // same transition: nothing
  EXPECT_EQ(log->builds, 1);
  EXPECT_EQ(log->captures, 1);
  EXPECT_EQ(log->last_capture, VIEWPORT);
  EXPECT_TRUE(r->holds_frames_of(1));
  r->paint(WavePaint{WaveMode::Capture, 0.f, 2, {}}, VIEWPORT);  // next transition: old pictures go
  EXPECT_EQ(log->builds, 1);
  EXPECT_EQ(log->captures, 2);
  EXPECT_EQ(log->deleted, std::vector<unsigned>{100});
  EXPECT_TRUE(r->holds_frames_of(2));
}

// Draw takes the new picture on its first valid call and only redraws after that. It does nothing
// without an old picture, for another generation's callback, or for a viewport other than the
// captured one.
TEST(PackWaveRenderer, DrawTakesTheNewPictureOnceAndSkipsForeignOrResizedViewports) {
  auto log = std::make_shared<FakeGpuLog>();
  auto r = fake_renderer(log);
  r->paint(WavePaint{WaveMode::Draw, 0.f, 1, {}}, VIEWPORT);  // no pictures: nothing
  EXPECT_EQ(log->captures + log->draws, 0);
  r->paint(WavePaint{WaveMode::Capture, 0.f, 1, {}}, VIEWPORT);
  r->paint(WavePaint{WaveMode::Draw, 0.f, 2, {}}, VIEWPORT);  // another transition's callback
  r->paint(WavePaint{WaveMode::Draw, 0.f, 1, {}}, PixelRect{240, 0, 1199, 900});  // display scale changed
  EXPECT_EQ(log->captures, 1);
  EXPECT_EQ(log->draws, 0);
  r->paint(WavePaint{WaveMode::Draw, 0.f, 1, {}}, VIEWPORT);
  r->paint(WavePaint{WaveMode::Draw, 0.5f, 1, {}}, VIEWPORT);
  EXPECT_EQ(log->captures, 2);  // the new picture only once
  EXPECT_EQ(log->draws, 2);
  EXPECT_EQ(log->last_progress, 0.5f);
  // Release mode frees both pictures but keeps the program. The explicit release() call in the
  // next test also deletes the program.
  r->paint(WavePaint{WaveMode::Release, 0.f, 0, {}}, VIEWPORT);
  EXPECT_FALSE(r->has_frames());
  EXPECT_EQ(log->deleted, (std::vector<unsigned>{100, 101}));
  EXPECT_TRUE(r->program_built());  // kept for the next transition
}

// After a failed copy of the new picture, only the old picture's texture is deleted. Nothing is
// drawn, and the renderer stays disabled.
TEST(PackWaveRenderer, FailedNewPictureFreesTheOldOneAndDisables) {
  auto log = std::make_shared<FakeGpuLog>();
  auto r = fake_renderer(log);
  r->paint(WavePaint{WaveMode::Capture, 0.f, 1, {}}, VIEWPORT);
  log->capture_ok = false;
  r->paint(WavePaint{WaveMode::Draw, 0.f, 1, {}}, VIEWPORT);
  EXPECT_EQ(log->draws, 0);
  EXPECT_TRUE(r->disabled());
  EXPECT_FALSE(r->has_frames());
  EXPECT_EQ(log->deleted, std::vector<unsigned>{100});
}

// release() frees the pictures and the program. A second call deletes nothing more, and the next
// capture builds the program again.
TEST(PackWaveRenderer, ReleaseFreesEverythingAndTheNextCaptureBuildsAgain) {
  auto log = std::make_shared<FakeGpuLog>();
  auto r = fake_renderer(log);
  r->paint(WavePaint{WaveMode::Capture, 0.f, 1, {}}, VIEWPORT);
  r->paint(WavePaint{WaveMode::Draw, 0.f, 1, {}}, VIEWPORT);
  r->release();
  EXPECT_FALSE(r->has_frames());
  EXPECT_FALSE(r->program_built());
  EXPECT_EQ(log->programs_deleted, 1);
  EXPECT_EQ(log->deleted.size(), 2u);
  r->release();  // twice is harmless
  EXPECT_EQ(log->programs_deleted, 1);
  r->paint(WavePaint{WaveMode::Capture, 0.f, 2, {}}, VIEWPORT);
  EXPECT_EQ(log->builds, 2);
}

// The cases fit block = clamp(0.034 × height, 17, 32). For example, 600 gives 20.4 and 800 gives
// 27.2. The 17 floor holds up to a height of 500, and the 32 cap is reached at about 941.2.
TEST(PackWaveRenderer, BlockSizeFollowsTheViewportHeight) {
  struct Case {
    float height, block;
  };
  for (Case c : {Case{100, 17}, Case{500, 17}, Case{600, 20.4f}, Case{800, 27.2f}, Case{941.2f, 32},
                 Case{960, 32}, Case{2000, 32}})
    EXPECT_NEAR(block_size(c.height), c.block, 1e-3) << c.height;
}
