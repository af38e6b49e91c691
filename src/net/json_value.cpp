#include "net/json_value.hpp"

#include <unordered_map>

namespace kelvoran {
namespace {

void collapse_repeated_keys(json::Node& node) {
  for (json::Node& item : node.items) collapse_repeated_keys(item);
  if (node.kind != json::Node::Kind::Object) return;
  std::unordered_map<std::string_view, size_t> first_place;
  std::vector<json::Member> kept;
  kept.reserve(node.members.size());
  for (json::Member& m : node.members) {
    if (auto it = first_place.find(m.key); it != first_place.end()) {
      kept[it->second].value = std::move(m.value);
      continue;
    }
    kept.push_back(std::move(m));  // reserved: the viewed keys never move
    first_place.emplace(kept.back().key, kept.size() - 1);
  }
  first_place.clear();
  node.members = std::move(kept);
  for (json::Member& m : node.members) collapse_repeated_keys(m.value);
}

}  // namespace

json::Result<json::Document> parse_json_value(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return doc;
  collapse_repeated_keys(doc->root);
  return doc;
}

const json::Node* member_of(const json::Node& object, std::string_view key) {
  if (object.kind != json::Node::Kind::Object) return nullptr;
  for (const json::Member& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

}  // namespace kelvoran
