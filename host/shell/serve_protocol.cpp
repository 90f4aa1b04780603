/*
 * Holds the text-level rules of the local page server: which address it may bind, which requests
 * get in, and how calls, replies and events are framed as JSON. The functions do no I/O and share
 * no state, so each result depends on its arguments alone. Problems come back as values, either an
 * error text, a BadFrame or an Access code.
 */
#include "host/shell/serve_protocol.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

#include "core/json_depth.h"

namespace tvx::serve {

std::variant<Address, std::string> parse_address(std::string_view text) {
  std::string_view host = text;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::string("bad address: ") + std::string(text);
    host = text.substr(1, close - 1);
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::string("bad address: ") + std::string(text);
      port_text = rest.substr(1);
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    if (text.find(':') != colon) return std::string("bad address (bracket IPv6): ") + std::string(text);
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  Address out;
  if (!port_text.empty()) {
    unsigned value = 0;
    // from_chars stops at the first non-digit, so the end check refuses "80a", and 65536 fails the
    // range check. Port 0 is accepted.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value > 65535)
      return std::string("bad port: ") + std::string(port_text);
    out.port = static_cast<unsigned short>(value);
  }
  // "localhost" is mapped here because make_address parses literals only and looks up no names.
  if (host.empty() || host == "localhost") host = "127.0.0.1";
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return std::string("not an IP address: ") + std::string(host);
  if (!ip.is_loopback())
    return "refusing to serve on " + std::string(host) + ": only loopback addresses are allowed";
  out.host = ip.to_string();
  return out;
}

std::pair<std::string_view, std::string_view> split_target(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

// Returns the first match as a view into `query`, without percent-decoding. A missing name and an
// empty value both give an empty view.
std::string_view query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// Like query_value, but pieces end at ';' and lose their leading spaces, so "a=1; b=2" finds "b".
std::string_view cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    auto piece = header.substr(0, semi);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// Collects the differences of all bytes and does not stop at the first, so the time taken does not
// show how much of a guess matched. Only a length mismatch returns early.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A foreign Origin is refused before any token is looked at; a request without one goes on. A
// wrong query token still falls through to the cookie. An empty `token` matches nothing, so it
// grants no access.
Access check_access(const RequestFacts& r, std::string_view token, std::string_view own_origin) {
  if (r.origin && *r.origin != own_origin) return Access::BadOrigin;
  const auto [path, query] = split_target(r.target);
  const auto given = query_value(query, "token");
  if (!token.empty() && !given.empty() && same_secret(given, token)) {
    // Only a page load trades the token for a cookie; other callers just use it.
    if (r.is_get && !r.is_upgrade && (path == "/" || path == "/index.html"))
      return Access::SetCookieAndRedirect;
    return Access::Allow;
  }
  const auto cookie = cookie_value(r.cookie, kCookieName);
  if (!token.empty() && !cookie.empty() && same_secret(cookie, token)) return Access::Allow;
  return Access::NoToken;
}

// Rebuilds the query without the token, so that it leaves the address bar: "/?token=abc&tab=2"
// becomes "/index.html?tab=2".
std::string start_page_location(std::string_view target) {
  std::string rest;
  auto query = split_target(target).second;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    if (!piece.empty() && piece.substr(0, piece.find('=')) != "token") {
      rest += rest.empty() ? "?" : "&";
      rest += piece;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "/index.html" + rest;
}

// The bridge has to load before the page's own scripts use it, so its tag goes ahead of the first
// one, or else before </head>, <body or the whole text.
std::string inject_bridge(std::string html) {
  const std::string tag = "<script src=\"" + std::string(kBridgePath) + "\"></script>";
  auto at = html.find("<script");
  if (at == std::string::npos) at = html.find("</head>");
  if (at == std::string::npos) at = html.find("<body");
  if (at == std::string::npos) return tag + html;
  html.insert(at, tag + "\n  ");
  return html;
}

std::variant<Call, BadFrame> parse_frame(std::string_view text) {
  // Size and nesting are checked before parsing, so oversized input never reaches the parser.
  if (text.size() > kMaxFrameBytes) return BadFrame{nullptr, "bad request: too large"};
  if (!json_depth_ok(text)) return BadFrame{nullptr, "bad request: nested too deeply"};
  json frame = json::parse(text.begin(), text.end(), nullptr, false);
  if (frame.is_discarded()) return BadFrame{nullptr, "bad request: not JSON"};
  if (!frame.is_object()) return BadFrame{nullptr, "bad request: expected an object"};
  json id = nullptr;
  // Errors up to this point carry a null id; later ones return the caller's id so the failure can
  // be matched to its call.
  if (auto it = frame.find("id"); it != frame.end() && (it->is_number() || it->is_string()))
    id = *it;
  else
    return BadFrame{nullptr, "bad request: missing id"};
  auto cmd = frame.find("cmd");
  if (cmd == frame.end() || !cmd->is_string()) return BadFrame{id, "bad request: missing cmd"};
  Call call{id, cmd->get<std::string>(), json::object()};
  // Missing or null args become an empty object. Other types pass through unchecked.
  if (auto args = frame.find("args"); args != frame.end() && !args->is_null())
    call.args = std::move(*args);
  return call;
}

std::string encode_reply(const json& id, const Outcome& outcome) {
  if (const std::string* text = outcome.is_ok() ? outcome.text() : nullptr) {
    // The same members in the same order as below, with the checked text as the value.
    std::string frame = R"({"id":)";
    // The replace handler swaps invalid UTF-8 for U+FFFD, where the default would throw.
    frame += id.dump(-1, ' ', false, json::error_handler_t::replace);
    frame += R"(,"ok":true,"value":)";
    frame += *text;
    frame += '}';
    return frame;
  }
  json out = {{"id", id}, {"ok", outcome.is_ok()}};
  if (outcome.is_ok())
    out["value"] = outcome.value();
  else
    out["error"] = outcome.error();
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_error(const json& id, std::string_view error) {
  return encode_reply(id, Outcome::fail(std::string(error)));
}

// Events carry no id, which sets them apart from replies.
std::string encode_event(std::string_view event, const json& payload) {
  return json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false,
                                                         json::error_handler_t::replace);
}

}  // namespace tvx::serve
