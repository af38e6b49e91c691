// Which Java executable starts the game: a fixed list of places, most
// specific first; the first that yields a usable path wins.
#pragma once

#include "platform/process.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

struct LaunchOptions;
struct ProfileReadInfoDto;

inline constexpr std::array<std::string_view, 4> JAVA_RUNTIME_COMPONENTS = {
    "java-runtime-delta", "java-runtime-gamma", "java-runtime-epsilon", "jre-legacy"};

inline constexpr std::string_view JAVA_NOT_FOUND_TEXT =
    "Java не найдена на вашем компьютере. Пожалуйста, убедитесь, что базовый пакет Java 21 загружен, "
    "либо установите Java 21 вручную.";

// True for "javaw.exe" with ASCII letters in any case, nothing more or less.
bool is_javaw_exe(std::string_view file_name);

// The base package's runtime folder: root / "shared data" / "runtime" / "windows-x64".
std::filesystem::path java_runtime_dir(const std::filesystem::path& game_data_root);

// The system places the search reads besides the game-data root.
struct JavaSystemPlaces {
  std::optional<std::string> java_home;          // JAVA_HOME, when set and valid Unicode
  std::vector<std::filesystem::path> vendor_dirs;  // Java vendors' install folders, in order
  platform::ProcessSpec where;                   // asks the system's path lookup for "javaw.exe"
};

// This machine's places: JAVA_HOME from the environment; on Windows the six
// vendor folders under "C:\Program Files" and "where.exe javaw.exe"; elsewhere
// "/usr/lib/jvm" and "which javaw.exe".
JavaSystemPlaces java_system_places();

// The search with explicit inputs: the player's `java_path`, the server's
// `javaPath` (may hold "{localPath}") and the system places.
std::expected<std::filesystem::path, std::string> find_java_executable(
    const std::filesystem::path& game_data_root, const std::optional<std::string>& player_java_path,
    const std::optional<std::string>& server_java_path, const JavaSystemPlaces& places);

// The search as a launch runs it. Blocks (it may wait for "where.exe").
std::expected<std::filesystem::path, std::string> find_java_executable(
    const std::filesystem::path& game_data_root, const LaunchOptions& options, const ProfileReadInfoDto& info);

}  // namespace kelvoran
