// The synchronisation of one pack's game files between a click on PLAY and the
// launch: base package, manifest, integrity check, downloads.
#pragma once

#include "core/events.hpp"
#include "core/runtime.hpp"
#include "core/settings.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view SYNC_STATUS_MANIFEST = "Запрос конфигурации сборки с сервера...";
inline constexpr std::string_view SYNC_STATUS_CHECK = "Проверка целостности модов и файлов сборки...";
inline constexpr std::string_view SYNC_STATUS_DONE = "Готово";
inline constexpr std::string_view SYNC_CANCELLED = "Загрузка отменена пользователем";

// The task's inputs, moved into it when it starts.
struct SyncRequest {
  std::filesystem::path data_root;
  std::string profile_name;
  std::string user_name;
  std::string user_uuid;
  std::string access_token;
  LaunchOptions options;
  bool pack_override = false;
  EventSender events;
  std::shared_ptr<std::atomic<bool>> cancel;
  // Cleared when the run's file work is over, before its final message (may be empty).
  std::shared_ptr<std::atomic<bool>> running{};
};

// Ends with exactly one of AppEvent::GameFilesReady, SessionExpired or Error,
// sent with the waiting send; progress goes out with the dropping send.
Task<void> sync_game_files(SyncRequest request);

}  // namespace kelvoran
