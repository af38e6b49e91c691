// Small state records of the application object.
#pragma once

#include "core/api.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran {

// The current screen of the main window. The two-factor step is an overlay of
// the sign-in screens while `two_factor_pending` holds.
enum class Page { Library, Settings, Mods, Account, ProfileEditor, Login, Register };

// The chat as the dispatcher keeps it.
struct ChatState {
  std::optional<ChatUser> profile;
  std::vector<ChatUser> users;
  std::optional<std::string> aux_text;
  std::vector<ChatServer> servers;
  std::optional<ChatServer> server;  // the current server
  std::vector<ChatMessage> messages;  // of the current channel
  bool loaded = false;
};

// The pack and account whose play time is being counted; no account for an
// adopted game.
struct PlaySession {
  std::optional<std::string> pack;
  std::optional<std::string> account_uuid;
};

}  // namespace kelvoran
