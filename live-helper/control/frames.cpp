/*
 * Turns a page's text into a checked ClientFrame and writes the JSON frames that go back. Input
 * that fails a check ends as no frame or as BadCmd, not as an exception. The writers replace
 * invalid UTF-8 instead of throwing on it, so one broken nickname cannot stop an event. Batches
 * take two steps: evt_item() writes each event, the caller joins them with commas, and
 * evts_frame() wraps the result.
 */
#include "live-helper/control/frames.h"

#include <openssl/crypto.h>

#include "core/json_depth.h"


namespace tvx::live::control {
namespace {

constexpr std::size_t kMaxIdText = 64;

// Accepts whole numbers and texts of 1 to 64 bytes; fractions, booleans and null are refused.
bool usable_id(const json& id) {
  if (id.is_number_integer() || id.is_number_unsigned()) return true;
  return id.is_string() && !id.get_ref<const std::string&>().empty() &&
         id.get_ref<const std::string&>().size() <= kMaxIdText;
}

}  // namespace

std::optional<ClientFrame> parse_client_frame(std::string_view text, std::size_t max_depth) {
  // Tested on the raw text, before the parser builds anything from deep nesting.
  if (!json_depth_ok(text, max_depth)) return std::nullopt;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto t = doc.find("t");
  if (t == doc.end() || !t->is_string()) return std::nullopt;
  ClientFrame f;
  if (*t == "auth") {
    f.kind = ClientFrame::Kind::Auth;
    auto token = doc.find("token");
    if (token != doc.end() && token->is_string()) f.token = token->get<std::string>();
    auto batch = doc.find("batch");
    f.batch = batch != doc.end() && batch->is_boolean() && batch->get<bool>();
    return f;
  }
  if (*t != "cmd") return std::nullopt;
  // Stays BadCmd until every check has passed, so the early return below needs no kind of its own.
  f.kind = ClientFrame::Kind::BadCmd;
  // Kept even if the command name turns out bad, so that the error can be addressed.
  if (auto id = doc.find("id"); id != doc.end() && usable_id(*id)) f.id = *id;
  auto cmd = doc.find("cmd");
  if (f.id.is_null() || cmd == doc.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty() ||
      cmd->get_ref<const std::string&>().size() > 64) {
    return f;
  }
  f.kind = ClientFrame::Kind::Cmd;
  f.cmd = cmd->get<std::string>();
  // Missing or null args leave the default empty object; other types pass through unchecked.
  if (auto args = doc.find("args"); args != doc.end() && !args->is_null()) f.args = std::move(*args);
  return f;
}

std::string auth_frame(const json& snapshot) {
  return json{{"t", "auth"}, {"d", snapshot}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string res_frame(const json& id, bool ok, const json& data, std::string_view error, std::string_view code) {
  json f{{"t", "res"}, {"id", id}, {"ok", ok}};
  // Null data leaves the key out altogether.
  if (!data.is_null()) f["data"] = data;
  if (!ok) {
    f["error"] = error;
    if (!code.empty()) f["code"] = code;
  }
  return f.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string evt_frame(std::string_view name, const json& data) {
  // Written around the data's own text: wrapping it in a new object would copy the whole tree
  // for every event of the stream.
  std::string frame = R"({"t":"evt","e":)";
  frame += json(name).dump(-1, ' ', false, json::error_handler_t::replace);
  frame += R"(,"d":)";
  frame += data.dump(-1, ' ', false, json::error_handler_t::replace);
  frame += '}';
  return frame;
}

std::string evt_item(std::string_view name, const json& data) {
  std::string item = "[";
  item += json(name).dump(-1, ' ', false, json::error_handler_t::replace);
  item += ',';
  item += data.dump(-1, ' ', false, json::error_handler_t::replace);
  item += ']';
  return item;
}

// Items ["a",1],["b",2] become {"t":"evts","l":[["a",1],["b",2]]}.
std::string evts_frame(std::string_view joined_items) {
  std::string frame = R"({"t":"evts","l":[)";
  frame += joined_items;
  frame += "]}";
  return frame;
}

bool token_matches(std::string_view given, std::string_view expected) {
  // An empty expected token matches nothing, not even an empty one. The sizes must agree first
  // because the comparison reads the same number of bytes from both.
  if (expected.empty() || given.size() != expected.size()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace tvx::live::control
