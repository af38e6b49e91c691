/*
 * Runs the pack transition. PackWave::advance moves a three-state phase (Idle, AwaitingCapture,
 * Running) once per frame and returns the pick the caller must apply, while PackWave::paint turns
 * the current phase into a Capture, Draw or Release paint on an overlay window. Those paints run
 * later in the GL pass through PackWaveCallback and reach PackWaveRenderer, which under its mutex
 * keeps the built program and the captured old and new pictures, keyed by a generation number. The
 * old picture is taken on a Capture paint and the new one on the first Draw paint, and the two are
 * blended by the fragment shader through WaveGpu. A failed build or capture sets disabled_, after
 * which advance hands picks straight back without a wave.
 */
#include "app/design/pack_wave.hpp"

#include "app/design/interaction.hpp"
#include "app/design/ui_memory.hpp"
#include "launcher/launcher_app.hpp"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace kelvoran::ui {

// For each pixel, a front moves from x = -0.20 to 1.23 on a clock that is 68% eased and bends with
// y. Pixels far left of it show the new frame and pixels far right show the old one. In the band
// around the front, the picture is resampled at block and half-block centres, and each block
// switches at its own slightly jittered moment. The most pixelated part is tinted toward accent.
// At progress 0 every d is at least 0.2, so the whole picture is old; at progress 1 every d is at
// most about -0.19, so the whole picture is new.
const char* const PACK_WAVE_FRAGMENT = R"(in vec2 uv;
out vec4 result;
uniform sampler2D old_frame;
uniform sampler2D new_frame;
uniform vec2 resolution;
uniform float progress;
uniform vec3 accent;

vec3 scene(vec2 p, float t) {
  if (t <= 0.0) return texture(old_frame, p).rgb;
  if (t >= 1.0) return texture(new_frame, p).rgb;
  return mix(texture(old_frame, p).rgb, texture(new_frame, p).rgb, t);
}

float grain(vec2 k) {
  return fract(sin(dot(k, vec2(127.1, 311.7))) * 43758.5453);
}

void main() {
  float timing = mix(progress, smoothstep(0.0, 1.0, progress), 0.68);
  float front = mix(-0.20, 1.23, timing);
  float bend = 0.031 * sin(uv.y * 8.0 + timing * 1.4) + 0.009 * sin(uv.y * 21.0 + 0.8);
  float d = uv.x - front + bend;
  float amount = smoothstep(-0.18, -0.015, d) * (1.0 - smoothstep(0.025, 0.15, d));
  if (amount <= 0.0) {
    result = vec4(scene(uv, d <= 0.0 ? 1.0 : 0.0), 1.0);
    return;
  }
  float block = clamp(resolution.y * 0.034, 17.0, 32.0);
  vec2 px = uv * resolution;
  vec2 cell = floor(px / block);
  vec2 centre = (cell + 0.5) * block;
  float g = grain(cell);
  float cell_d = d + (centre.x - px.x) / resolution.x;
  float t = 1.0 - smoothstep(-0.042, 0.042, cell_d + (g - 0.5) * 0.020);
  vec2 half_block = (floor(px / (block * 0.5)) + 0.5) * block * 0.5 / resolution;
  vec2 coarse = centre / resolution;
  vec3 colour = mix(scene(uv, t), scene(half_block, t), smoothstep(0.0, 0.62, amount));
  colour = mix(colour, scene(coarse, t), smoothstep(0.48, 0.94, amount));
  float shimmer = 0.12 * smoothstep(0.58, 1.0, amount) * (0.45 + 0.55 * g);
  result = vec4(mix(colour, accent, shimmer), 1.0);
}
)";

// This is the shader's block formula, computed on the host. A 720-pixel viewport gives 24.48, a
// 400-pixel one is clamped up to 17, and a 1200-pixel one is clamped down to 32.
float block_size(float height) { return std::clamp(height * 0.034f, 17.f, 32.f); }

namespace {

// The GL implementation of WaveGpu. Its calls come from the renderer inside paint callbacks, where
// the GL context is current.
class GlWaveGpu final : public WaveGpu {
 public:
  explicit GlWaveGpu(std::string fragment) : fragment_(std::move(fragment)) {}

  std::optional<WaveProgram> build() override {
    auto built = build_program(fragment_);
    // An empty result here makes the renderer set disabled_ for good.
    if (!built) return std::nullopt;
    WaveProgram p;
    p.gl = *built;
    // The order of these names matches the indices that draw uses (0 to 4). A uniform with no
    // location stays empty and is skipped when drawing.
    static const char* const names[5] = {"old_frame", "new_frame", "resolution", "progress", "accent"};
    for (int i = 0; i < 5; ++i) p.uniforms[i] = uniform_location(p.gl, names[i]);
    return p;
  }

  // The texture returned is owned by the renderer, which frees it through delete_texture.
  std::optional<unsigned> capture(PixelRect viewport) override { return copy_framebuffer_to_texture(viewport); }

  // The old picture goes on unit 0 and the new picture on unit 1, matching the sampler values 0
  // and 1 set below. One draw of three vertices from the program's vertex array covers the
  // viewport.
  void draw(const WaveProgram& p, const CapturedFrames& f, PixelRect viewport, const WavePaint& paint) override {
    glUseProgram(p.gl.program);
    glBindVertexArray(p.gl.vertex_array);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, f.old_frame);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, f.new_frame.value_or(0));
    const auto& u = p.uniforms;
    if (u[0]) glUniform1i(*u[0], 0);
    if (u[1]) glUniform1i(*u[1], 1);
    if (u[2]) glUniform2f(*u[2], static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    if (u[3]) glUniform1f(*u[3], paint.progress);
    // Accent bytes are converted to 0..1 for the vec3 uniform.
    if (u[4]) glUniform3f(*u[4], paint.accent.r / 255.f, paint.accent.g / 255.f, paint.accent.b / 255.f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Both units are emptied and unit 0 is left active for whatever draws next.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  void delete_texture(unsigned texture) override {
    // glDeleteTextures needs the address of a GLuint, so the unsigned value is copied into one.
    GLuint t = texture;
    glDeleteTextures(1, &t);
  }

  void delete_program(const WaveProgram& p) override { ui::delete_program(p.gl); }

 private:
  std::string fragment_;
};

// Holds its own copy of the WavePaint and a share of the renderer, so the renderer outlives every
// callback still queued in a draw list.
class PackWaveCallback final : public PaintCallback {
 public:
  PackWaveCallback(WavePaint paint, std::shared_ptr<PackWaveRenderer> renderer)
      : paint_(paint), renderer_(std::move(renderer)) {}
  void paint(const PaintInfo& info) override { renderer_->paint(paint_, info.viewport); }
  // The transition moves `progress` each frame and asks for the next one itself.
  void print(PaintPrint& out) const override {
    // Each of the four WavePaint fields is fed into the print byte by byte.
    out.mix(&paint_.mode, sizeof paint_.mode);
    out.mix(&paint_.progress, sizeof paint_.progress);
    out.mix(&paint_.generation, sizeof paint_.generation);
    out.mix(&paint_.accent, sizeof paint_.accent);
  }

 private:
  WavePaint paint_;
  std::shared_ptr<PackWaveRenderer> renderer_;
};

}  // namespace

std::unique_ptr<WaveGpu> make_gl_wave_gpu(std::string fragment_source) {
  return std::make_unique<GlWaveGpu>(std::move(fragment_source));
}

// ---------------------------------------------------------------- renderer

PackWaveRenderer::PackWaveRenderer(std::unique_ptr<WaveGpu> gpu) : gpu_(std::move(gpu)) {}

// Callers hold mutex_. Frees both pictures and clears frames_; does nothing when there are none.
void PackWaveRenderer::drop_frames() {
  if (!frames_) return;
  gpu_->delete_texture(frames_->old_frame);
  if (frames_->new_frame) gpu_->delete_texture(*frames_->new_frame);
  frames_.reset();
}

void PackWaveRenderer::paint(const WavePaint& paint, PixelRect viewport) {
  std::lock_guard lock(mutex_);
  switch (paint.mode) {
    case WaveMode::Capture: {
      // The awaiting phase repaints in Capture mode every frame. This check keeps the first
      // picture taken for that generation instead of recapturing it.
      if (frames_ && frames_->generation == paint.generation) return;  // already captured
      drop_frames();
      // The program is built lazily on the first capture. Because the condition requires
      // !disabled_, a failed build is never tried again.
      if (!program_ && !disabled_) {
        program_ = gpu_->build();
        if (!program_) disabled_ = true;
      }
      if (disabled_) return;
      auto old_frame = gpu_->capture(viewport);
      if (!old_frame) {
        disabled_ = true;
        return;
      }
      // The viewport size is stored so that a Draw paint for a different size can be refused.
      frames_ = CapturedFrames{paint.generation, viewport.width, viewport.height, *old_frame, std::nullopt};
      return;
    }
    case WaveMode::Draw: {
      // A Draw paint for another generation or a resized viewport draws nothing and keeps the
      // frames; the page's own picture stays as painted.
      if (!frames_ || frames_->generation != paint.generation || frames_->width != viewport.width ||
          frames_->height != viewport.height)
        return;
      // Only the first Draw frame captures the new picture. That happens after advance has
      // returned the pick, so the page is already showing the new pack.
      if (!frames_->new_frame) frames_->new_frame = gpu_->capture(viewport);  // the page with the new pack
      // If either piece is missing, the wave ends for good: the frames are freed and disabled_ is
      // set.
      if (!frames_->new_frame || !program_) {
        drop_frames();
        disabled_ = true;
        return;
      }
      gpu_->draw(*program_, *frames_, viewport, paint);
      return;
    }
    // Release frees only the pictures. The program is kept for the next wave.
    case WaveMode::Release:
      drop_frames();
      return;
  }
}

// disabled_ is left unchanged here, so the next Capture paint rebuilds the program only if no
// failure has occurred.
void PackWaveRenderer::release() {
  std::lock_guard lock(mutex_);
  drop_frames();
  if (program_) gpu_->delete_program(*program_);
  program_.reset();
}

bool PackWaveRenderer::disabled() const {
  std::lock_guard lock(mutex_);
  return disabled_;
}

bool PackWaveRenderer::has_frames() const {
  std::lock_guard lock(mutex_);
  return frames_.has_value();
}

// advance uses this to learn that the Capture paint from an earlier frame has taken the old
// picture.
bool PackWaveRenderer::holds_frames_of(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return frames_ && frames_->generation == generation;
}

bool PackWaveRenderer::program_built() const {
  std::lock_guard lock(mutex_);
  return program_.has_value();
}

// ---------------------------------------------------------------- transition

PackWave::PackWave() : PackWave(std::make_shared<PackWaveRenderer>(make_gl_wave_gpu())) {}
PackWave::PackWave(std::shared_ptr<PackWaveRenderer> r) : renderer(std::move(r)) {}

std::optional<std::string> PackWave::advance(double now, PaintRect rect, bool allowed) {
  using namespace wave_phase;
  // The phase is taken out and left Idle. Every path that returns without storing a phase
  // therefore ends the wave.
  WavePhase taken = std::exchange(phase, Idle{});
  const bool disabled = renderer->disabled();
  auto take_pending = [this] { return std::exchange(pending, std::nullopt); };
  auto from_idle = [&]() -> std::optional<std::string> {
    // When waves are not allowed or the renderer is disabled, a pending pick is returned at once
    // and applied without a wave.
    if (!allowed || disabled) return take_pending();
    if (auto pick = take_pending()) {
      // A new generation keeps frames captured for an earlier pick from being mistaken for this
      // pick's frames.
      ++generation;
      // The pick is held back: it is returned only once the old page has been captured or the wait
      // runs out.
      phase = AwaitingCapture{std::move(*pick), generation, rect, now};
    }
    return std::nullopt;
  };

  if (std::holds_alternative<Idle>(taken)) return from_idle();

  if (auto* waiting = std::get_if<AwaitingCapture>(&taken)) {
    // A newer pick wins over the one whose picture was being taken.
    auto pick_or_own = [&] { return pending ? take_pending() : std::optional<std::string>(std::move(waiting->pack)); };
    // A moved rectangle, a disallowed wave or a disabled renderer abandons the wave, and the pick
    // is applied directly.
    if (!(waiting->rect == rect) || !allowed || disabled) return pick_or_own();
    if (renderer->holds_frames_of(waiting->generation)) {
      // From here the caller applies the pick this frame. The next paint draws, and the first Draw
      // captures the new page.
      phase = Running{rect, waiting->generation, now};
      return pick_or_own();
    }
    // For example, waiting since 2.00 with now at 2.17 gives 0.17 ≥ 0.16, so the pick is applied
    // without a wave. The phase stays Idle, and the next paint releases any late capture.
    if (now - waiting->since >= PACK_WAVE_CAPTURE_WAIT_SECONDS) return pick_or_own();
    // Still waiting: the same phase is stored back for the next frame.
    phase = std::move(taken);
    return std::nullopt;
  }

  auto& running = std::get<Running>(taken);
  // An abandoned run returns any pick made during it. Idle then makes the next paint release the
  // frames.
  if (!(running.rect == rect) || !allowed || disabled) return take_pending();
  // Picks made while the wave runs wait in pending until it ends.
  if (now - running.start < PACK_WAVE_SECONDS) {
    phase = Running{rect, running.generation, running.start};
    return std::nullopt;
  }
  // For example, a wave started at 10.00 and checked at 11.06 has run 1.06 ≥ 1.05 seconds, so it
  // is over.
  return from_idle();  // over: a pick made meanwhile starts the next transition
}

std::optional<std::string> PackWave::advance(PaintRect rect, bool allowed) {
  return advance(ImGui::GetTime(), rect, allowed);
}

void PackWave::paint(PaintRect rect, Color32 accent) { paint(ImGui::GetTime(), rect, accent); }

void PackWave::paint(double now, PaintRect rect, Color32 accent) {
  using namespace wave_phase;
  WavePaint wp;
  wp.accent = accent;
  bool blocks_input = false;
  if (std::holds_alternative<Idle>(phase)) {
    // Idle with nothing captured adds no window and no callback.
    if (!renderer->has_frames()) return;
    wp.mode = WaveMode::Release;  // frees the pictures on the GL side
  } else if (auto* waiting = std::get_if<AwaitingCapture>(&phase)) {
    // Frames keep coming while waiting, so advance sees time pass and the capture wait can run out
    // even without input.
    ui_memory().repaint().request_repaint();
    wp.mode = WaveMode::Capture;
    wp.generation = waiting->generation;
  } else {
    const auto& running = std::get<Running>(phase);
    ui_memory().repaint().request_repaint();
    wp.mode = WaveMode::Draw;
    wp.generation = running.generation;
    // For example, start 5.000 and now 5.525 give progress 0.5; the value is clamped to 0..1.
    wp.progress = static_cast<float>(std::clamp((now - running.start) / PACK_WAVE_SECONDS, 0.0, 1.0));
    blocks_input = true;
  }
  // With an empty rectangle nothing is captured, so an awaiting pick waits out
  // PACK_WAVE_CAPTURE_WAIT_SECONDS and is applied without a wave.
  if (rect.empty()) return;

  // A window of its own, kept right in front of the page's window every frame:
  // it renders after the page and its child windows, and while the wave runs it
  // is the window under the pointer there, so nothing of the page reacts. Windows
  // in front of the page (the pack properties window, popups) stay in front of
  // the wave, uncovered and taking their input.
  ImGuiWindow* page = ImGui::GetCurrentWindow()->RootWindow;
  ImGui::SetNextWindowPos(rect.min);
  ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (!blocks_input) flags |= ImGuiWindowFlags_NoInputs;
  ImGui::Begin("##kelvoran_pack_wave", nullptr, flags);
  // The four style variables are popped right after Begin, which has already read them for this
  // window.
  ImGui::PopStyleVar(4);
  place_in_front_of(ImGui::GetCurrentWindow(), page);
  if (blocks_input) {
    ImGui::SetCursorScreenPos(rect.min);
    // Taking left, right and middle buttons lets the blocker absorb any click over rect while the
    // wave runs.
    ImGui::InvisibleButton("##wave_blocker", ImVec2(rect.width(), rect.height()),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
  }
  // The callback goes into the overlay window's draw list, so it runs after the page's draw
  // commands and captures or covers them.
  add_pack_wave_callback(ImGui::GetWindowDrawList(), rect, wp, renderer);
  ImGui::End();
}

void add_pack_wave_callback(ImDrawList* dl, PaintRect rect, const WavePaint& paint,
                            std::shared_ptr<PackWaveRenderer> renderer) {
  // A null renderer adds nothing.
  if (!renderer) return;
  add_paint_callback(dl, rect, std::make_unique<PackWaveCallback>(paint, std::move(renderer)));
}

void PackWave::release_gl() { renderer->release(); }

PackWave& pack_wave_of(LauncherApp& app) {
  // The app's slot is filled on the first call; later calls return the same wave.
  if (!app.pack_wave) app.pack_wave = std::make_shared<PackWave>();
  return static_cast<PackWave&>(*app.pack_wave);
}

}  // namespace kelvoran::ui
