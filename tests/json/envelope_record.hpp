// A gateway-style answer envelope for the reader tests: a record with a list,
// a boolean, an integer, an optional text and a defaulted list.
#pragma once

#include "util/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

struct Envelope {
  std::optional<std::vector<std::string>> data;
  bool status = false;
  std::int32_t statusCode = 0;
  std::optional<std::string> message;
  std::vector<std::string> errors;
};

}  // namespace kelvoran::test

template <>
struct kelvoran::json::Record<kelvoran::test::Envelope> {
  using E = kelvoran::test::Envelope;
  static constexpr std::string_view name = "Envelope";
  static auto fields() {
    return std::tuple(json::field("data", &E::data), json::field("status", &E::status),
                      json::field("statusCode", &E::statusCode), json::field("message", &E::message),
                      json::defaulted("errors", &E::errors));
  }
};
