#pragma once
#include <string>
#include <utility>

#include "host/core/json.h"

namespace tvx {

// What a command hands back across the bridge: a JSON value, or the text it rejects with.
// Commands return this instead of throwing; the table turns stray exceptions into one too.
class Outcome {
 public:
  static Outcome ok(json value = nullptr) { return Outcome(true, std::move(value), {}); }
  static Outcome fail(std::string text) { return Outcome(false, nullptr, std::move(text)); }

  bool is_ok() const { return ok_; }
  const json& value() const { return value_; }
  const std::string& error() const { return error_; }

 private:
  Outcome(bool ok, json value, std::string error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}
  bool ok_;
  json value_;
  std::string error_;
};

// Server-facing commands resolve with this shape instead of rejecting.
inline json failure_result(std::string_view code, std::string_view message) {
  return json{{"success", false}, {"code", code}, {"message", message}};
}

}  // namespace tvx
