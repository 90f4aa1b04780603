#pragma once
#include <string>
#include <utility>

#include "core/json.h"

namespace tvx {

// What a command hands back across the bridge: a JSON value, or the text it rejects with.
// Commands return this instead of throwing; the table turns stray exceptions into one too.
class Outcome {
 public:
  static Outcome ok(json value = nullptr) { return Outcome(true, std::move(value), {}); }
  static Outcome fail(std::string text) { return Outcome(false, nullptr, std::move(text)); }
  // A JSON text already checked to be well formed (see scan_json): the bridges hand it to the
  // page as it is, so a server answer reaches the page without being parsed and printed again.
  static Outcome ok_text(std::string text) {
    Outcome out(true, nullptr, {});
    out.text_ = std::move(text);
    out.has_text_ = true;
    out.parsed_ = false;
    return out;
  }

  bool is_ok() const { return ok_; }
  // For a text outcome, parsed on first use (callers in C++ and tests see a value either way).
  const json& value() const {
    if (!parsed_) {
      value_ = json::parse(text_, nullptr, false);
      parsed_ = true;
    }
    return value_;
  }
  // The JSON text of a text outcome, else nullptr.
  const std::string* text() const { return has_text_ ? &text_ : nullptr; }
  const std::string& error() const { return error_; }

 private:
  Outcome(bool ok, json value, std::string error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}
  bool ok_;
  mutable json value_;
  mutable bool parsed_ = true;
  bool has_text_ = false;
  std::string text_;
  std::string error_;
};

// Server-facing commands resolve with this shape instead of rejecting.
inline json failure_result(std::string_view code, std::string_view message) {
  return json{{"success", false}, {"code", code}, {"message", message}};
}

}  // namespace tvx
