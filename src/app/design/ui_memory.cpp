#include "app/design/ui_memory.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvoran::ui {

RepaintScheduler::RepaintScheduler()
    : clock_([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {}

void RepaintScheduler::request_repaint() { request_repaint_after(0.0); }

void RepaintScheduler::request_repaint_after(double seconds) {
  if (!(seconds > 0.0)) seconds = 0.0;  // NaN and negatives ask for a frame at once
  double due = clock_() + seconds;
  if (!requested_ || due < due_) due_ = due;
  requested_ = true;
}

bool RepaintScheduler::repaint_due() const { return requested_ && due_ <= clock_(); }

double RepaintScheduler::take_wait_seconds(double idle_cap) {
  double wait = idle_cap;
  if (requested_) wait = std::min(idle_cap, std::max(0.0, due_ - clock_()));
  requested_ = false;
  return wait;
}

float UiMemory::animate_bool(ImGuiID id, bool condition, float seconds) {
  double now = ImGui::GetTime();
  float target = condition ? 1.f : 0.f;
  auto [it, fresh] = flags_.try_emplace(id, Flag{target, now});
  Flag& f = it->second;
  if (fresh) return f.value;
  double dt = now - f.last_time;
  f.last_time = now;
  if (!(dt > 0.0)) dt = 0.0;
  if (!(seconds > 0.f) || !std::isfinite(seconds)) {
    f.value = target;
  } else {
    float step = static_cast<float>(dt / seconds);
    f.value = condition ? std::min(1.f, f.value + step) : std::max(0.f, f.value - step);
  }
  if (f.value != target) repaint_.request_repaint();
  return f.value;
}

const WidgetLogEntry* UiMemory::find_widget(std::string_view label) const {
  for (const auto& e : widget_log_) {
    if (e.label == label) return &e;
  }
  return nullptr;
}

namespace {

std::map<ImGuiContext*, std::unique_ptr<UiMemory>>& memories() {
  static std::map<ImGuiContext*, std::unique_ptr<UiMemory>> m;
  return m;
}

}  // namespace

UiMemory& ui_memory() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  IM_ASSERT(ctx != nullptr);
  static ImGuiContext* last_ctx = nullptr;
  static UiMemory* last_mem = nullptr;
  if (ctx == last_ctx && last_mem) return *last_mem;
  auto& m = memories();
  auto it = m.find(ctx);
  if (it == m.end()) {
    it = m.emplace(ctx, std::make_unique<UiMemory>()).first;
    ImGuiContextHook frame_start;
    frame_start.Type = ImGuiContextHookType_NewFramePre;
    frame_start.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
      auto found = memories().find(c);
      if (found != memories().end()) found->second->begin_frame();
    };
    ImGui::AddContextHook(ctx, &frame_start);
    ImGuiContextHook shutdown;
    shutdown.Type = ImGuiContextHookType_Shutdown;
    shutdown.Callback = [](ImGuiContext* c, ImGuiContextHook*) {
      memories().erase(c);
      last_ctx = nullptr;
      last_mem = nullptr;
    };
    ImGui::AddContextHook(ctx, &shutdown);
  }
  last_ctx = ctx;
  last_mem = it->second.get();
  return *last_mem;
}

}  // namespace kelvoran::ui
