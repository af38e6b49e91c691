/*
 * Credits play sessions to the settings record: the pack total always grows and, when an account
 * is given, so do its per-pack total and a map from UTC day number to seconds, pruned on each
 * credit. add_playtime adds the clock reading and the save.
 */
#include "core/playtime.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace kelvoran {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Testing a > max - b avoids the wrapped sum: max - 1 plus 2 gives max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // On overflow, a positive b means the true difference fell below min, so the result pins there;
  // otherwise it pins to max.
  if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::min()
                                                      : std::numeric_limits<std::int64_t>::max();
  return r;
}

}  // namespace

std::int64_t day_number(std::int64_t unix_seconds) {
  std::int64_t d = unix_seconds / SECONDS_PER_DAY;
  // Division truncates toward zero, so a negative remainder steps back a day: -1 s is day -1, not
  // 0.
  if (unix_seconds % SECONDS_PER_DAY < 0) --d;
  return d;
}

AccountPackStats& stats_entry(LauncherSettings& settings, const std::string& account_uuid,
                              const std::string& pack_name) {
  return settings.account_profile_stats[account_uuid][pack_name];
}

void credit_playtime_at(LauncherSettings& settings, const std::string& pack_name, std::uint64_t seconds,
                        const std::optional<std::string>& account_uuid, std::int64_t now_unix) {
  auto& pack = settings.profile_stats[pack_name];
  pack.total_playtime_secs = saturating_add(pack.total_playtime_secs, seconds);
  if (!account_uuid) return;

  AccountPackStats& record = stats_entry(settings, *account_uuid, pack_name);
  const std::int64_t today = day_number(now_unix);
  record.total.total_playtime_secs = saturating_add(record.total.total_playtime_secs, seconds);
  const std::int64_t first_kept = today - (PLAYTIME_DAYS_KEPT - 1);
  // Keys earlier than today - 13 are erased before crediting.
  record.playtime_by_day.erase(record.playtime_by_day.begin(), record.playtime_by_day.lower_bound(first_kept));

  // The session is attributed backwards from now.
  const auto span = static_cast<std::int64_t>(
      std::min<std::uint64_t>(seconds, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  const std::int64_t start = saturating_sub(now_unix, span);
  // Each day from the start day, but not before the kept window, gets its overlap with [start,
  // now): 1800 s ending 600 s after day 100's midnight give day 99 1200 s and day 100 600 s.
  for (std::int64_t d = std::max(day_number(start), first_kept); d <= today; ++d) {
    const std::int64_t day_begin = d * SECONDS_PER_DAY;
    const std::int64_t day_end = day_begin + SECONDS_PER_DAY;
    const std::int64_t from = std::max(day_begin, start);
    const std::int64_t to = std::min(day_end, now_unix);
    // So a zero-length session creates no day entry.
    if (to <= from) continue;
    auto& slot = record.playtime_by_day[d];
    slot = saturating_add(slot, static_cast<std::uint64_t>(to - from));
  }
}

std::expected<void, std::string> add_playtime(LauncherSettings& settings, const std::string& pack_name,
                                              std::uint64_t seconds, const std::optional<std::string>& account_uuid) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  credit_playtime_at(settings, pack_name, seconds, account_uuid, now);
  // The credit stays in memory even when the save fails.
  return save_settings(settings);
}

}  // namespace kelvoran
