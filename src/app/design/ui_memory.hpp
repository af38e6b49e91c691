// Memory the launcher's drawing keeps per ImGui context for the life of the
// context (never saved): typed slots under ids, animated flags, the repaint
// scheduler and the per-frame widget log. UI thread only.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvoran::ui {

// Decides how long the frame loop may sleep: at most the idle cap, less when a
// frame was asked for sooner.
class RepaintScheduler {
 public:
  using Clock = std::function<double()>;  // seconds on a monotonic clock

  RepaintScheduler();
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  double now() const { return clock_(); }

  void request_repaint();                        // the next frame at once
  void request_repaint_after(double seconds);    // no later than this
  bool repaint_due() const;                      // a frame was asked for by now
  // Seconds to wait before the next frame, at most `idle_cap`; forgets the requests.
  double take_wait_seconds(double idle_cap = 0.2);

 private:
  Clock clock_;
  double due_ = 0;
  bool requested_ = false;
};

enum class WidgetKind { Button, Checkbox, TextField, Slider, Label, Link, Other };

struct WidgetLogEntry {
  ImGuiID id = 0;
  WidgetKind kind = WidgetKind::Other;
  std::string label;
  ImVec2 min, max;
  bool enabled = true;
  bool focused = false;
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

class UiMemory {
 public:
  UiMemory() = default;
  UiMemory(const UiMemory&) = delete;
  UiMemory& operator=(const UiMemory&) = delete;

  // Typed slots: one value of each type per id.
  template <class T>
  T* find(ImGuiID id) {
    auto it = slots_.find(Key{id, type_tag<T>()});
    return it == slots_.end() ? nullptr : &static_cast<Slot<T>*>(it->second.get())->value;
  }
  template <class T>
  const T* find(ImGuiID id) const {
    auto it = slots_.find(Key{id, type_tag<T>()});
    return it == slots_.end() ? nullptr : &static_cast<const Slot<T>*>(it->second.get())->value;
  }
  template <class T>
  T& set(ImGuiID id, T value) {
    if (T* existing = find<T>(id)) return *existing = std::move(value);
    auto slot = std::make_unique<Slot<T>>(std::move(value));
    T& ref = slot->value;
    slots_.emplace(Key{id, type_tag<T>()}, std::move(slot));
    return ref;
  }
  template <class T>
  T& get_or(ImGuiID id, T initial = T{}) {
    if (T* existing = find<T>(id)) return *existing;
    return set<T>(id, std::move(initial));
  }
  template <class T>
  void remove(ImGuiID id) {
    slots_.erase(Key{id, type_tag<T>()});
  }

  // A value in 0..1 per id that moves linearly towards `condition` over
  // `seconds` (on ImGui's clock) and asks for repaints while it moves. It starts
  // at the condition the first time the id is seen.
  float animate_bool(ImGuiID id, bool condition, float seconds);

  RepaintScheduler& repaint() { return repaint_; }

  // Whether the native window has the input focus (the frame loop sets it;
  // keyboard focus and tooltips count only while it does).
  bool window_focused() const { return window_focused_; }
  void set_window_focused(bool focused) { window_focused_ = focused; }

  // Widgets drawn in the current frame, in drawing order (cleared as a frame starts).
  void log_widget(WidgetLogEntry entry) { widget_log_.push_back(std::move(entry)); }
  const std::vector<WidgetLogEntry>& widget_log() const { return widget_log_; }
  const WidgetLogEntry* find_widget(std::string_view label) const;
  void begin_frame() { widget_log_.clear(); }

 private:
  template <class T>
  static const void* type_tag() {
    static const char tag = 0;
    return &tag;
  }
  struct Key {
    ImGuiID id;
    const void* type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.type) * 31u ^ static_cast<std::size_t>(k.id);
    }
  };
  struct SlotBase {
    virtual ~SlotBase() = default;
  };
  template <class T>
  struct Slot final : SlotBase {
    explicit Slot(T v) : value(std::move(v)) {}
    T value;
  };
  struct Flag {
    float value;
    double last_time;
  };

  std::unordered_map<Key, std::unique_ptr<SlotBase>, KeyHash> slots_;
  std::unordered_map<ImGuiID, Flag> flags_;
  RepaintScheduler repaint_;
  std::vector<WidgetLogEntry> widget_log_;
  bool window_focused_ = true;
};

// The memory of the current ImGui context, made on first use and dropped when
// the context is destroyed.
UiMemory& ui_memory();

// Shorthands on the current context.
inline float animate_bool(ImGuiID id, bool condition, float seconds) {
  return ui_memory().animate_bool(id, condition, seconds);
}
inline void request_repaint() { ui_memory().repaint().request_repaint(); }

}  // namespace kelvoran::ui
