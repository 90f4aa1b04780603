// The hand-over message of the single-instance guard, the same on every platform.
#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "platform/single_instance.h"

namespace tvx::platform {
using nlohmann::json;

std::string encode_handover(const Handover& h) {
  std::string body = json{{"argv", h.argv}, {"cwd", h.cwd}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string out;
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  return out + body;
}

std::optional<Handover> decode_handover(std::string_view body) {
  if (body.size() > kMaxHandoverBytes || !json_depth_ok(body)) return std::nullopt;
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto argv = doc.find("argv");
  auto cwd = doc.find("cwd");
  if (argv == doc.end() || !argv->is_array() || cwd == doc.end() || !cwd->is_string())
    return std::nullopt;
  Handover h;
  for (const auto& a : *argv) {
    if (!a.is_string()) return std::nullopt;
    h.argv.push_back(a.get<std::string>());
  }
  h.cwd = cwd->get<std::string>();
  return h;
}

}  // namespace tvx::platform
