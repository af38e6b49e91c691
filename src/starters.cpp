/*
 * Starts background tasks from the UI thread's state. The spawn_ functions copy the event sender
 * and make a fresh ApiClient from the device identity before handing both to spawn, so the task
 * keeps nothing of the caller's. The start_ functions read the sign-in form, refuse while a
 * sign-in runs, mark one as running and clear the last error before spawning.
 */
#include "starters.hpp"

#include "api_client.hpp"
#include "auth.hpp"
#include "launcher_app.hpp"
#include "profiles.hpp"
#include "runtime.hpp"
#include "security.hpp"
#include "session_check.hpp"

// GCC 12 misreads asio's coroutine frame allocator as a mismatched new/delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kelvoran {
namespace {

std::string keep_digits(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

}  // namespace

void spawn_profiles_load(const EventSender& tx, std::string access_token) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(load_profiles(std::move(api), std::move(access_token), std::move(sender)));
}

void spawn_session_check(const EventSender& tx, const SavedUser& account) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(check_session(account.name, account.access_token, account.uuid, std::move(api), std::move(sender)));
}

void spawn_login(const EventSender& tx, std::string login, std::string password) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(login_task(std::move(api), std::move(login), std::move(password), std::move(sender)));
}

void spawn_two_factor(const EventSender& tx, std::string login, std::string password, std::string code) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(two_factor_task(std::move(api), std::move(login), std::move(password), std::move(code),
                        std::move(sender)));
}

void start_sign_in(LauncherApp& app) {
  std::string login(trim_unicode_space(app.login_input));
  std::string password = app.password_input;
  if (login.empty() || password.empty() || app.signing_in) return;
  // Set before spawning, so a second submit meanwhile returns at the guard above.
  app.signing_in = true;
  app.last_error.reset();
  spawn_login(app.event_tx, std::move(login), std::move(password));
}

void start_two_factor(LauncherApp& app) {
  std::string login(trim_unicode_space(app.login_input));
  std::string password = app.password_input;
  std::string code = keep_digits(app.two_factor_input);
  // Only the code is checked here; the login and password are sent as the form holds them, even if
  // empty.
  if (code.empty() || app.signing_in) return;
  app.signing_in = true;
  app.last_error.reset();
  spawn_two_factor(app.event_tx, std::move(login), std::move(password), std::move(code));
}

}  // namespace kelvoran
