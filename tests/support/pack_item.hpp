// A pack of the gateway's list for the page tests: its id, its shown name and,
// where a test needs one, a description.
#pragma once

#include "core/api.hpp"

#include <optional>
#include <string>

namespace kelvoran::test {

inline ProfileItemDto pack(std::string name, std::string display = "Kelvoran Тест",
                           std::optional<std::string> description = std::nullopt) {
  ProfileItemDto p;
  p.name = std::move(name);
  p.display_name = std::move(display);
  p.description = std::move(description);
  return p;
}

}  // namespace kelvoran::test
