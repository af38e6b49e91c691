// Game launch: the Java command line of a synchronised pack and the process start.
#pragma once

#include "core/api.hpp"
#include "core/settings.hpp"
#include "platform/process.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::array<std::string_view, 6> BUILTIN_JVM_FLAGS = {
    "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",          "-XX:G1NewSizePercent=20",
    "-XX:G1ReservePercent=20",          "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M",
};
inline constexpr uint32_t DEFAULT_INITIAL_HEAP_MB = 2048;
inline constexpr std::string_view GAME_MAIN_CLASS = "net.minecraft.client.main.Main";
inline constexpr std::string_view DEFAULT_ASSET_INDEX = "1.21.1";
inline constexpr std::string_view LOCAL_PATH_PLACEHOLDER = "{localPath}";
inline constexpr std::string_view AUTH_ENDPOINT_PLACEHOLDER = "{authEndpoint}";
inline constexpr std::string_view AUTH_ENDPOINT_PATH = "/api/v1/integrations/authlib/minecraft";
// Variables that would inject options into the game's JVM behind the launcher's back.
inline constexpr std::array<std::string_view, 3> REMOVED_JAVA_ENV = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
                                                                      "JDK_JAVA_OPTIONS"};

#ifdef _WIN32
inline constexpr std::string_view CLASSPATH_SEPARATOR = ";";
#else
inline constexpr std::string_view CLASSPATH_SEPARATOR = ":";
#endif

// Tokens of an argument text: double quotes toggle quoting and are dropped,
// unquoted white space separates, there are no escapes, empty tokens vanish.
std::vector<std::string> split_args(std::string_view text);

struct JvmArgFilterResult {
  std::vector<std::string> accepted;
  std::vector<std::string> rejected;
};
// The player's JVM arguments checked against the allow-list, without reporting.
JvmArgFilterResult filter_jvm_args(std::string_view text);
// The accepted tokens; rejected ones are named in one line on standard error.
std::vector<std::string> filter_custom_jvm_args(std::string_view text);

// "--width" w "--height" h, then "--fullscreen" when set.
void push_window_args(std::vector<std::string>& args, const LaunchOptions& options);

// The pack's game folder under the root. A server path that would leave the root
// (a ".." component, a drive or stream name) is refused, and so is one naming a
// Windows device or ending a name in a dot or a space.
std::expected<std::filesystem::path, std::string> pack_game_folder(const std::filesystem::path& game_data_root,
                                                                   const ProfileReadInfoDto& info,
                                                                   std::string_view profile_name);

// Everything needed to start the game, built without touching the process table.
struct LaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
};

std::expected<LaunchCommand, std::string> build_launch_command(
    const std::filesystem::path& java, const std::filesystem::path& game_data_root, const ProfileReadInfoDto& info,
    std::string_view user_name, std::string_view user_uuid, std::string_view access_token,
    const LaunchOptions& options, std::string_view profile_name, bool pack_override, std::string_view gateway_base);

// Finds Java, prepares the game folder, builds the command line and starts the
// game (never through a shell). The launcher does not wait for it.
std::expected<platform::Process, std::string> launch_game(
    const std::filesystem::path& game_data_root, const ProfileReadInfoDto& info, std::string_view user_name,
    std::string_view user_uuid, std::string_view access_token, const LaunchOptions& options,
    std::string_view profile_name, bool pack_override, std::string_view gateway_base);

}  // namespace kelvoran
