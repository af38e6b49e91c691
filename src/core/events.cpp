/*
 * Builds the one app event channel and sends progress reports that never wait.
 */
#include "core/events.hpp"

namespace kelvoran {

// Adding or removing an AppEvent kind fails to compile here until this count changes.
static_assert(std::variant_size_v<AppEvent> == 25);

std::pair<EventSender, EventReceiver> app_event_channel() { return bounded_channel<AppEvent>(APP_EVENT_CAPACITY); }

void send_progress(const EventSender& tx, SyncProgress progress) {
  tx.try_send(AppEvent{event::DownloadProgress{std::move(progress)}});
}

}  // namespace kelvoran
