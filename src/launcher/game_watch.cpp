/*
 * Watches for the game: while a launched process is still running nothing more is done; otherwise
 * the Java processes are listed and the first whose arguments mention a game marker is adopted as
 * the current session. The state lives in LauncherApp, where game_process, watched_pid,
 * game_running, play_session and playtime_mark are set by adoption and cleared by
 * close_game_session. A session ends when no matching process is found or a different one appears.
 * On adoption, time since the process started is credited only to a pack with no recorded play
 * time.
 */
#include "launcher/game_watch.hpp"

#include "core/playtime.hpp"
#include "launcher/launcher_app.hpp"
#include "util/unicode.hpp"

#include <array>

namespace kelvoran {
namespace {

constexpr std::string_view JAVA_NAME_MARK = "java";
// Substring markers, matched with case as written, unlike the lower-cased Java name check.
constexpr std::array<std::string_view, 3> MINECRAFT_MARKS = {"net.minecraft", "Kelvoran", "sodium"};
constexpr std::string_view PACK_SURV10 = "Surv10";
constexpr std::string_view PACK_TEST = "TEST";
constexpr std::string_view PACK_CREATE_PELK = "CreatePelk";

}  // namespace

// Case-insensitive substring, so "javaw.exe" and "Java" both match.
bool is_java_process_name(std::string_view name) {
  return unicode_lower(name).find(JAVA_NAME_MARK) != std::string::npos;
}

bool is_minecraft_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  for (auto mark : MINECRAFT_MARKS)
    if (line.find(mark) != std::string::npos) return true;
  return false;
}

// The last matching argument decides, and within one argument Surv10 is tried before TEST and
// CreatePelk. Example: {"-Dp=TEST", "--dir=CreatePelk6"} gives "CreatePelk".
std::string pack_from_arguments(const std::vector<std::string>& args) {
  std::string_view pack = DEFAULT_GAME_PACK;
  for (const auto& a : args) {
    if (a.find(PACK_SURV10) != std::string::npos)
      pack = PACK_SURV10;
    else if (a.find(PACK_TEST) != std::string::npos)
      pack = PACK_TEST;
    else if (a.find(PACK_CREATE_PELK) != std::string::npos)
      pack = PACK_CREATE_PELK;
  }
  return std::string(pack);
}

// List order decides when several games run.
std::optional<RunningGame> find_running_game(const std::vector<platform::ProcessInfo>& processes) {
  for (const auto& p : processes) {
    if (!is_java_process_name(p.name) || !is_minecraft_command_line(p.args)) continue;
    return RunningGame{p.pid, p.start_time, pack_from_arguments(p.args)};
  }
  return std::nullopt;
}

void close_game_session(LauncherApp& app) {
  // Runs first, while the session fields are still set.
  app.credit_elapsed_playtime(app.clock.monotonic(), std::chrono::seconds(0));
  // Dropping the handle releases it; the game keeps running.
  app.game_process.reset();
  app.play_session = PlaySession{};
  app.watched_pid.reset();
  app.game_running = false;
}

namespace {

void adopt_game(LauncherApp& app, const RunningGame& game) {
  app.game_running = true;
  app.watched_pid = game.pid;
  app.play_session.pack = game.pack;
  app.play_session.account_uuid.reset();
  // Later credit counts from the moment of adoption.
  app.playtime_mark = app.clock.monotonic();

  // A start time ahead of the clock, unknown (0) or a week old gives no credit.
  const std::int64_t now = app.clock.unix_seconds();
  if (game.start_time <= 0 || game.start_time >= now) return;
  // Example: now 10000 and start 9000 give an age of 1000, below 604800, so a pack with zero total
  // play time is credited 1000 seconds.
  const std::int64_t age = now - game.start_time;
  if (age <= 0 || age >= ADOPT_MAX_AGE_SECS) return;
  auto known = app.settings.profile_stats.find(game.pack);
  // A pack that already has play time gets no back credit.
  if (known != app.settings.profile_stats.end() && known->second.total_playtime_secs != 0) return;
  app.add_session_playtime(game.pack, static_cast<std::uint64_t>(age), std::nullopt);
}

}  // namespace

void watch_game_process(LauncherApp& app) {
  if (app.game_process) {
    auto state = app.game_process->try_wait();
    // A successful wait without an exit status means the launched game still runs.
    if (state && !state->has_value()) {
      app.game_running = true;
      return;
    }
    // Ended, or the wait failed: look for a game all the same.
  }

  auto processes = app.list_processes([](std::string_view name) { return is_java_process_name(name); });
  const auto match = find_running_game(processes);
  const bool running = app.game_running;
  if (match) {
    // Already watching this adopted process: nothing to do.
    if (running && !app.game_process && app.watched_pid == match->pid) return;
    // A different process, or a launched one that ended, closes the old session before the new one
    // is adopted.
    if (running) close_game_session(app);
    adopt_game(app, *match);
    return;
  }
  // No game found: a session that was open is closed.
  if (running && (app.game_process || app.watched_pid)) close_game_session(app);
}

}  // namespace kelvoran
