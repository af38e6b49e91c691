// What the launcher shows before the network answers: three news entries and
// three packs, both built in.
#pragma once

#include "core/api.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// The three built-in news entries, newest first; addresses on the main site.
std::vector<NewsItem> built_in_news();

// The three packs shown when no cached pack list is available.
std::vector<ProfileItemDto> placeholder_packs();

// "http://" and the host (with its port, if any) of a base address.
std::string plain_http_base(std::string_view base);

}  // namespace kelvoran
