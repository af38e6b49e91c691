/*
 * Checks a whole JSON text, then places a cursor on its value.
 */
#include "net/json_value.hpp"

namespace kelvoran {

json::Result<json::Cursor> parse_json_value(std::string_view text, json::ItemBudget* items) {
  // A failed check returns its error, so no cursor is made.
  if (auto checked = json::check_document(text, items); !checked) return std::unexpected(std::move(checked.error()));
  return json::Cursor::at_document_last_key_wins(text, items);
}

std::optional<json::Cursor> member_of(const json::Cursor& object, std::string_view key) {
  return object.find_member(key);
}

}  // namespace kelvoran
