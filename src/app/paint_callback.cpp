/*
 * Keeps paint callbacks for the current ImGui frame in a per-context arena and turns each one's
 * point rectangle and clip rectangle into a GL viewport and scissor when the backend runs it. It
 * also fingerprints whole frames so that an unchanged frame can be skipped. add_paint_callback
 * stores an entry and queues run_callback with that entry's address, followed by a render-state
 * reset. At draw time run_callback reads the entry back. A new-frame hook empties the arena, so
 * entries stay valid through the painting of the frame that added them.
 */
#include "app/paint_callback.hpp"

#include "app/design/ui_memory.hpp"
#include "app/texture_registry.hpp"

#include <epoxy/gl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvoran::ui {
namespace {

// One queued callback; its address is the draw command's user data, so it must not move until the
// frame is painted.
struct ArenaEntry {
  PaintRect rect;
  std::unique_ptr<PaintCallback> callback;
};

struct PaintArena {
  std::vector<std::unique_ptr<ArenaEntry>> entries;  // stable addresses for the draw commands
  const TextureRegistry* textures = nullptr;
};

constexpr ImGuiID ARENA_ID = 0x6b6c7061;

// The arena of the current context, emptied as each frame starts (the draw
// data of the frame before has been painted by then).
PaintArena& arena() {
  // The first call in a context registers the clearing hook and creates the arena; later calls
  // find the arena and return early, so the hook is added once per context.
  UiMemory& memory = ui_memory();
  if (PaintArena* a = memory.find<PaintArena>(ARENA_ID)) return *a;
  ImGuiContextHook frame_start;
  frame_start.Type = ImGuiContextHookType_NewFramePre;
  frame_start.Callback = [](ImGuiContext*, ImGuiContextHook*) {
    if (PaintArena* a = ui_memory().find<PaintArena>(ARENA_ID)) a->entries.clear();
  };
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &frame_start);
  return memory.set<PaintArena>(ARENA_ID, PaintArena{});
}

int to_pixels(float points, float offset, float scale) { return static_cast<int>(std::lround((points - offset) * scale)); }

// Runs at draw time; an entry without a callback, missing draw data or an empty placement paints
// nothing.
void run_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* entry = static_cast<const ArenaEntry*>(cmd->UserCallbackData);
  if (!entry || !entry->callback) return;
  const ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return;
  const int fb_height = static_cast<int>(dd->DisplaySize.y * dd->FramebufferScale.y);
  auto placed = place_paint(entry->rect, cmd->ClipRect, dd->DisplayPos, dd->FramebufferScale, fb_height);
  if (!placed) return;
  glViewport(placed->viewport.x, placed->viewport.y, placed->viewport.width, placed->viewport.height);
  glScissor(placed->scissor.x, placed->scissor.y, placed->scissor.width, placed->scissor.height);
  PaintInfo info;
  info.rect = entry->rect;
  info.viewport = placed->viewport;
  info.scissor = placed->scissor;
  info.textures = arena().textures;
  entry->callback->paint(info);
}

// Id zero is never a live texture; a set registry is asked first, otherwise GL.
bool texture_alive(const TextureRegistry* textures, std::uint64_t id) {
  if (id == 0) return false;
  if (textures) return textures->exists(id);
  return glIsTexture(static_cast<GLuint>(id)) == GL_TRUE;
}

}  // namespace

bool PaintInfo::texture_exists(std::uint64_t id) const { return texture_alive(textures, id); }

void PaintPrint::mix(const void* data, std::size_t size) {
  auto* b = static_cast<const unsigned char*>(data);
  // Xor then multiply for each byte, so the result depends on the order of the bytes as well as
  // their values.
  for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ b[i]) * 1099511628211ull;
}

// Mixing the liveness flag as well as the id means a deleted texture changes the fingerprint even
// though its id stays the same.
void PaintPrint::texture(std::uint64_t id) {
  const bool alive = texture_alive(arena().textures, id);
  mix(&id, sizeof id);
  mix(&alive, sizeof alive);
}

std::optional<std::uint64_t> frame_fingerprint(const ImDrawData* dd) {
  PaintPrint out;
  out.mix(&dd->DisplaySize, sizeof dd->DisplaySize);
  out.mix(&dd->FramebufferScale, sizeof dd->FramebufferScale);
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* cl = dd->CmdLists[i];
    out.mix(cl->VtxBuffer.Data, cl->VtxBuffer.size_in_bytes());
    out.mix(cl->IdxBuffer.Data, cl->IdxBuffer.size_in_bytes());
    for (const ImDrawCmd& cmd : cl->CmdBuffer) {
      out.mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      out.mix(&cmd.TextureId, sizeof cmd.TextureId);
      out.mix(&cmd.ElemCount, sizeof cmd.ElemCount);
      out.mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      out.mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      // Plain draws and the reset callback carry nothing more to mix; any other callback is
      // unknown, so the frame gets no fingerprint and is painted.
      if (!cmd.UserCallback || cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
      if (cmd.UserCallback != run_callback) return std::nullopt;
      const auto* entry = static_cast<const ArenaEntry*>(cmd.UserCallbackData);
      if (!entry || !entry->callback) continue;
      out.mix(&entry->rect, sizeof entry->rect);
      entry->callback->print(out);
    }
  }
  return out.value();
}

std::optional<PaintPlacement> place_paint(PaintRect rect, ImVec4 clip, ImVec2 pos, ImVec2 scale, int fb_height) {
  if (rect.empty()) return std::nullopt;
  PaintRect shown{ImVec2(std::max(rect.min.x, clip.x), std::max(rect.min.y, clip.y)),
                  ImVec2(std::min(rect.max.x, clip.z), std::min(rect.max.y, clip.w))};
  if (shown.empty()) return std::nullopt;
  PaintPlacement out;
  // Example: rect (10,20)-(110,70) at display origin 0, scale 2 and a framebuffer 1000 high gives
  // x 20..220 and y 40..140, so the viewport is {20, 860, 200, 100}.
  int x0 = to_pixels(rect.min.x, pos.x, scale.x), x1 = to_pixels(rect.max.x, pos.x, scale.x);
  int y0 = to_pixels(rect.min.y, pos.y, scale.y), y1 = to_pixels(rect.max.y, pos.y, scale.y);
  out.viewport = PixelRect{x0, fb_height - y1, x1 - x0, y1 - y0};
  // The scissor box may not leave the framebuffer's top or left edge (negative sizes are errors).
  int cx0 = std::max(0, to_pixels(clip.x, pos.x, scale.x)), cx1 = to_pixels(clip.z, pos.x, scale.x);
  int cy0 = std::max(0, to_pixels(clip.y, pos.y, scale.y)), cy1 = std::min(fb_height, to_pixels(clip.w, pos.y, scale.y));
  out.scissor = PixelRect{cx0, fb_height - cy1, cx1 - cx0, cy1 - cy0};
  if (out.viewport.width <= 0 || out.viewport.height <= 0 || out.scissor.width <= 0 || out.scissor.height <= 0)
    return std::nullopt;
  return out;
}

void add_paint_callback(ImDrawList* dl, PaintRect rect, std::unique_ptr<PaintCallback> callback) {
  // Repeats place_paint's clip test here, so a callback that could never show is not stored.
  if (!dl || !callback || rect.empty()) return;
  const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
  PaintRect shown{ImVec2(std::max(rect.min.x, clip_min.x), std::max(rect.min.y, clip_min.y)),
                  ImVec2(std::min(rect.max.x, clip_max.x), std::min(rect.max.y, clip_max.y))};
  if (shown.empty()) return;
  PaintArena& a = arena();
  a.entries.push_back(std::make_unique<ArenaEntry>(ArenaEntry{rect, std::move(callback)}));
  dl->AddCallback(run_callback, a.entries.back().get());
  // The reset makes the backend set up its own GL state again after our painting.
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void set_paint_textures(const TextureRegistry* textures) { arena().textures = textures; }

std::size_t paint_arena_size() { return arena().entries.size(); }

}  // namespace kelvoran::ui
