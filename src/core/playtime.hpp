// Play-time accounting in the settings record: per pack, and per account and
// pack with a breakdown by UTC day over the last two weeks. Every sum saturates.
#pragma once

#include "core/settings.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kelvoran {

inline constexpr std::int64_t SECONDS_PER_DAY = 86400;
// After a credit, an account's daily map holds today and the 13 days before.
inline constexpr std::int64_t PLAYTIME_DAYS_KEPT = 14;

// UTC day number of a Unix time (rounded down, also before 1970).
std::int64_t day_number(std::int64_t unix_seconds);

// The statistics of an account on a pack, created (with both map levels) when missing.
AccountPackStats& stats_entry(LauncherSettings& settings, const std::string& account_uuid,
                              const std::string& pack_name);

// Credits `seconds` of play ending at `now_unix` to the pack and, when given, to the
// account: its total and its days, split at UTC midnight. Changes memory only.
void credit_playtime_at(LauncherSettings& settings, const std::string& pack_name, std::uint64_t seconds,
                        const std::optional<std::string>& account_uuid, std::int64_t now_unix);

// credit_playtime_at with the current wall-clock time, then saves the settings.
std::expected<void, std::string> add_playtime(LauncherSettings& settings, const std::string& pack_name,
                                              std::uint64_t seconds, const std::optional<std::string>& account_uuid);

}  // namespace kelvoran
