// Every reader of a JSON answer or file, fed the same bytes: the strict record reader
// (src/util/json_read.cpp) under each record that a server or a file on disk hands in.
#include "core/settings.hpp"
#include "game/updater.hpp"
#include "launcher/mod_meta_cache.hpp"
#include "net/auth.hpp"
#include "net/chat.hpp"
#include "net/gateway.hpp"
#include "net/json_value.hpp"
#include "net/manifest.hpp"
#include "net/news.hpp"
#include "net/profiles.hpp"
#include "net/server_status.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace kelvoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)json::check_document(text);
  (void)parse_json_value(text);
  (void)read_api_response<PlayerAuthDto>(text);
  (void)read_api_response<AnyJsonValue>(text);
  (void)read_api_response<std::vector<ProfileItemDto>>(text);
  (void)read_api_response<std::vector<OstrelNewsDto>>(text);
  (void)json::read<std::vector<AzuriomPostDto>>(text);
  (void)read_manifest_answer(text);
  (void)read_offline_response(text);
  (void)read_status_answer(text, std::nullopt);
  (void)read_status_answer(text, std::string("Kelvoran"));
  (void)read_chat_server_answer(text);
  (void)read_chat_messages_answer(text);
  (void)read_launcher_versions(text);
  (void)json::read<LauncherSettings>(text);
  (void)parse_mod_meta_cache(text);
  return 0;
}
