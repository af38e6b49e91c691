// Records shared by the game-files synchronisation, the base-package install,
// the file downloads and the launch: progress reports and the launch plan.
#pragma once

#include "core/api.hpp"
#include "core/settings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

// Progress of a synchronisation or download; the payload of AppEvent::DownloadProgress.
struct SyncProgress {
  std::string status;                       // status text of the current step
  std::optional<std::string> last_message;  // shown in the title bar when idle; empty in every report
  std::uint64_t files_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;
  double speed_mb_per_s = 0.0;  // MiB per second; 0 when the report measures none
  float percent = 0.0f;         // 0 to 100
  bool finished = false;        // only in the final report of a successful synchronisation

  bool operator==(const SyncProgress&) const = default;
};

// What the synchronisation hands to the launch; the payload of AppEvent::GameFilesReady.
struct LaunchPlan {
  std::string profile_name;  // the pack id the synchronisation was started with
  ProfileReadInfoDto info;   // launch information and file manifest as the gateway returned them
  LaunchOptions options;     // the options the synchronisation was started with
  bool pack_override = false;  // options are the pack's enabled override, not the global settings
};

}  // namespace kelvoran
