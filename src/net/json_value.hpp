// Answers that are first parsed into a JSON value and only then read as
// records: the site's server list and the chat service.
#pragma once

#include "util/json_read.hpp"

#include <string_view>

namespace kelvoran {

// Parses a JSON text into a value in which a key given twice in one object
// counts once, at its first place, with its last value (at every depth).
json::Result<json::Document> parse_json_value(std::string_view text);

// The member of an object under that key, or none (also for non-objects).
const json::Node* member_of(const json::Node& object, std::string_view key);

}  // namespace kelvoran
