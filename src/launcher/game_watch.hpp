// The game process watch: notices when the launched game ends and adopts a
// Minecraft that is already running, so its play time is counted.
#pragma once

#include "platform/process_list.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

class LauncherApp;

// The past of an adopted game is credited only when it started less than this long ago.
inline constexpr std::int64_t ADOPT_MAX_AGE_SECS = 604800;

inline constexpr std::string_view DEFAULT_GAME_PACK = "Surv10";

// The process name (lower-cased) names Java.
bool is_java_process_name(std::string_view name);

// The command line (arguments joined with one space) names Minecraft.
bool is_minecraft_command_line(const std::vector<std::string>& args);

// The pack a game runs: the last argument that names one of the known packs
// decides; "Surv10" when none does.
std::string pack_from_arguments(const std::vector<std::string>& args);

struct RunningGame {
  std::uint32_t pid = 0;
  std::int64_t start_time = 0;  // Unix seconds; 0 when unknown
  std::string pack;
};

// The first listed process that is a Java process running Minecraft.
std::optional<RunningGame> find_running_game(const std::vector<platform::ProcessInfo>& processes);

// One run of the watch on the application (every GAME_CHECK_SECS from the frame).
void watch_game_process(LauncherApp& app);

// Ends the open session: credits its whole seconds, releases a launched process
// (it keeps running) and clears the session.
void close_game_session(LauncherApp& app);

}  // namespace kelvoran
