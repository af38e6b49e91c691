// Starters of the sign-in, session-check, pack-list and PLAY tasks: each runs on the UI
// thread, copies what its task needs (texts, an ApiClient, a sender clone),
// spawns the task detached and returns at once.
#pragma once

#include "core/events.hpp"
#include "core/settings.hpp"

#include <string>
#include <string_view>

namespace kelvoran {

// The pack-list load with the account's access token.
void spawn_profiles_load(const EventSender& tx, std::string access_token);

// The start-up session check of a remembered account.
void spawn_session_check(const EventSender& tx, const SavedUser& account);

// The first sign-in step (login and password) and the second (with the code).
void spawn_login(const EventSender& tx, std::string login, std::string password);
void spawn_two_factor(const EventSender& tx, std::string login, std::string password, std::string code);

// The start-up check of the gateway's launcher releases.
void spawn_update_check(const EventSender& tx);

class LauncherApp;

// The update button: marks the launcher as updating and starts the
// installation of the offered build from the gateway base the mirror flag
// names now. Does nothing without an offer or while an update runs.
void start_launcher_update(LauncherApp& app);

// The sign-in form's submit: the trimmed login and the password as typed; does
// nothing while a sign-in runs or a field is empty.
void start_sign_in(LauncherApp& app);

// The two-factor card's confirm: the login and password still in the form and
// the digits of the typed code; does nothing while a sign-in runs or without digits.
void start_two_factor(LauncherApp& app);

// PLAY on a pack: with a remembered account, marks the client as being
// prepared, resets the cancel flag and starts the synchronisation with the
// pack's enabled override or else the global launch options. False (and
// nothing started) without a remembered account or while a run is going on.
bool spawn_game_sync(LauncherApp& app, std::string_view profile_name);

}  // namespace kelvoran
