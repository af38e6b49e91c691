// Answers that are first read as a generic JSON value and only then as
// records: the site's server list and the chat service.
#pragma once

#include "util/json_read.hpp"

#include <optional>
#include <string_view>

namespace kelvoran {

// Checks a JSON text and gives its value, read with the rule of a generic value:
// a key given twice in one object counts once, at its first place, with its
// last value (at every depth). The text (and the item budget, when given) must
// outlive the cursor.
json::Result<json::Cursor> parse_json_value(std::string_view text, json::ItemBudget* items = nullptr);

// The member of an object under that key, or none (also for non-objects).
std::optional<json::Cursor> member_of(const json::Cursor& object, std::string_view key);

}  // namespace kelvoran
