#include "headless_ui.hpp"

#include "app/fonts.hpp"

#include <imgui_internal.h>

#include <map>
#include <thread>
#include <utility>

namespace kelvoran::ui::testing {

HeadlessUi::HeadlessUi(HeadlessOptions options) : frame_seconds_(options.frame_seconds) {
  // Remembered so the destructor can restore it.
  previous_ = ImGui::GetCurrentContext();
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // No ini or log files are written, so tests leave nothing on disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = options.display;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  // With an identity key map, KeysDown is indexed by ImGuiKey values directly, which key_down()
  // relies on.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;  // keys are indexed by ImGuiKey
  if (options.launcher_fonts) {
    register_fonts(io);
  } else {
    io.Fonts->AddFontDefault();
  }
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Requesting the texture data builds the atlas before the first NewFrame().
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
  // The repaint scheduler reads this object's fake clock through the captured this.
  ui_memory().repaint().set_clock([this] { return clock_; });
}

HeadlessUi::~HeadlessUi() {
  ImGui::DestroyContext(ctx_);
  // Restores the earlier context unless it was this one; otherwise no context is left current.
  ImGui::SetCurrentContext(previous_ && previous_ != ctx_ ? previous_ : nullptr);
}

void HeadlessUi::frame(const std::function<void()>& draw) {
  // Made current on every frame in case another context was switched to in between.
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // The clock advances before the frame, so code drawn in it already sees the new time.
  clock_ += frame_seconds_;
  io.DeltaTime = static_cast<float>(frame_seconds_);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
  ImGui::Begin("host", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // The pushed values are read by Begin(), so they can be popped straight after it.
  ImGui::PopStyleVar(2);
  host_draw_list_ = ImGui::GetWindowDrawList();
  if (draw) draw();
  ImGui::End();
  // The cursor is read before Render() ends the frame.
  cursor_ = ImGui::GetMouseCursor();
  ImGui::Render();
}

bool HeadlessUi::frames_until(const std::function<void()>& draw, const std::function<bool()>& done, int limit) {
  for (int i = 0; i < limit; ++i) {
    frame(draw);
    // done is checked after each frame; a limit of 0 returns false without running a frame.
    if (done()) return true;
  }
  return false;
}

bool HeadlessUi::frames_until_ready(const std::function<void()>& draw, const std::function<bool()>& done,
                                    std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (;;) {
    frame(draw);
    if (done()) return true;
    // The deadline is checked after done, so at least one frame runs even with a zero budget.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The short sleep gives work on other threads time to progress between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void HeadlessUi::move_mouse(ImVec2 pos) { ImGui::GetIO().MousePos = pos; }
void HeadlessUi::mouse_down(int button) { ImGui::GetIO().MouseDown[button] = true; }
void HeadlessUi::mouse_up(int button) { ImGui::GetIO().MouseDown[button] = false; }

// The first frame registers hover at the new position and the second runs with the button held.
// The release is left for the caller's next frame, where ImGui reports the click.
void HeadlessUi::click(ImVec2 pos, const std::function<void()>& draw) {
  move_mouse(pos);
  frame(draw);
  mouse_down();
  frame(draw);
  mouse_up();
}

// Indexed directly by ImGuiKey through the identity key map set in the constructor.
void HeadlessUi::key_down(ImGuiKey key) { ImGui::GetIO().KeysDown[key] = true; }
void HeadlessUi::key_up(ImGuiKey key) { ImGui::GetIO().KeysDown[key] = false; }

// Like click(), the release is seen only in the caller's next frame.
void HeadlessUi::press_key(ImGuiKey key, const std::function<void()>& draw) {
  key_down(key);
  frame(draw);
  key_up(key);
}

void HeadlessUi::type_text(std::string_view utf8) {
  // Copied into a std::string so the text has the terminating null that the ImGui call takes.
  std::string s(utf8);
  ImGui::GetIO().AddInputCharactersUTF8(s.c_str());
}

std::set<std::uint64_t> drawn_textures(const ImDrawData* dd) {
  std::set<std::uint64_t> ids;
  for (int i = 0; i < dd->CmdListsCount; ++i)
    for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer)
      ids.insert(static_cast<std::uint64_t>(reinterpret_cast<std::intptr_t>(cmd.TextureId)));
  return ids;
}

std::vector<GlyphQuad> glyph_quads(const ImDrawData* dd) {
  // Glyphs are keyed by their top-left atlas corner. emplace keeps the first glyph if two share a
  // corner.
  std::map<std::pair<float, float>, std::pair<const ImFont*, const ImFontGlyph*>> by_corner;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (const ImFont* font : atlas->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) by_corner.emplace(std::pair{g.U0, g.V0}, std::pair{font, &g});
  std::vector<GlyphQuad> out;
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList* dl = dd->CmdLists[l];
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      // Callbacks and commands drawing from other textures cannot hold atlas glyphs.
      if (cmd.UserCallback || cmd.TextureId != atlas->TexID) continue;
      // Text comes as quads: corners a, a+1, a+2, a+3 as triangles (a, a+1, a+2) and (a, a+2, a+3).
      for (unsigned i = 0; i + 5 < cmd.ElemCount; i += 6) {
        const ImDrawIdx* idx = &dl->IdxBuffer[int(cmd.IdxOffset + i)];
        const ImDrawIdx a = idx[0];
        // Index groups not in the two-triangle quad pattern are skipped.
        if (idx[1] != a + 1 || idx[2] != a + 2 || idx[3] != a || idx[4] != a + 2 || idx[5] != a + 3) continue;
        const ImDrawVert* v = &dl->VtxBuffer[int(cmd.VtxOffset + a)];
        // The quad's first vertex carries the glyph's top-left corner in the atlas.
        auto it = by_corner.find({v[0].uv.x, v[0].uv.y});
        if (it == by_corner.end()) continue;
        const ImFontGlyph* g = it->second.second;
        // The third vertex must carry the glyph's bottom-right corner too; a quad with changed
        // corners, as a CPU-clipped glyph has, is left out.
        if (v[2].uv.x != g->U1 || v[2].uv.y != g->V1) continue;
        out.push_back({v[0].pos, v[2].pos, it->second.first, g});
      }
    }
  }
  return out;
}

std::vector<Triangle> triangles_of(const ImDrawList* dl) {
  std::vector<Triangle> out;
  for (const ImDrawCmd& cmd : dl->CmdBuffer) {
    if (cmd.UserCallback) continue;
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      Triangle t;
      // Each index is read at the command's index offset and then shifted by its vertex offset.
      for (int k = 0; k < 3; ++k) t.v[k] = dl->VtxBuffer[int(cmd.VtxOffset + dl->IdxBuffer[int(cmd.IdxOffset + i + k)])];
      out.push_back(t);
    }
  }
  return out;
}

// True if any of ImGui's mouse buttons is held, not only the first.
bool imgui_pointer_down() {
  for (bool down : ImGui::GetIO().MouseDown)
    if (down) return true;
  return false;
}

}  // namespace kelvoran::ui::testing
