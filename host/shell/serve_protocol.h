#pragma once
// The serve shell's pure pieces: its address, its access checks and its bridge frames.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/outcome.h"

namespace tvx::serve {

inline constexpr std::string_view kBridgePath = "/__tvx/bridge.js";
inline constexpr std::string_view kSocketPath = "/__tvx/ws";
inline constexpr std::string_view kAssetPrefix = "/__tvx/asset/";
inline constexpr std::string_view kCookieName = "tvx_serve";

// The largest bridge message either shell takes: the largest real call is a 3 MiB avatar sent
// as an array of byte values (up to four characters each, "255,"), plus its envelope.
inline constexpr size_t kMaxFrameBytes = 3u * 1024 * 1024 * 4 + 64 * 1024;

struct Address {
  std::string host;  // an IP literal on the loopback network
  unsigned short port = 0;
};

// "127.0.0.1:PORT", "[::1]:PORT", "localhost:PORT" (taken as 127.0.0.1) or just a host.
// Anything that is not a loopback address is an error (the text says why).
std::variant<Address, std::string> parse_address(std::string_view text);

// Splits a request target into its path and query ("/a?b=c" -> "/a", "b=c").
std::pair<std::string_view, std::string_view> split_target(std::string_view target);
// The value of `name` in a query ("" when absent); no decoding (the token is hex).
std::string_view query_value(std::string_view query, std::string_view name);
// The value of cookie `name` in a Cookie header ("" when absent).
std::string_view cookie_value(std::string_view header, std::string_view name);
// Compares without leaking where the first difference is.
bool same_secret(std::string_view a, std::string_view b);

enum class Access {
  Allow,                  // carries the cookie (or the token in its query)
  SetCookieAndRedirect,   // the printed URL: trade the token for a cookie, go to the start page
  BadOrigin,              // an Origin header other than our own
  NoToken,                // neither cookie nor token
};

struct RequestFacts {
  std::string_view target;  // path and query
  std::string_view cookie;  // the Cookie header, "" if none
  std::optional<std::string_view> origin;  // the Origin header if present
  bool is_get = true;
  bool is_upgrade = false;
};

Access check_access(const RequestFacts& request, std::string_view token,
                    std::string_view own_origin);

// Where the printed URL sends the browser once it has the cookie: the start page, keeping the
// rest of the query (the pages may read their own parameters) but never the token.
std::string start_page_location(std::string_view target);

// The start page with our bridge script as its first script, so it runs before any page script.
std::string inject_bridge(std::string html);

// One bridge call from the page: {"id": number|string, "cmd": text, "args": object...}.
struct Call {
  json id;
  std::string cmd;
  json args;
};
// A frame that is not a call: what to answer (the id when one could be read, else null).
struct BadFrame {
  json id;
  std::string error;
};
std::variant<Call, BadFrame> parse_frame(std::string_view text);

std::string encode_reply(const json& id, const Outcome& outcome);
std::string encode_error(const json& id, std::string_view error);
std::string encode_event(std::string_view event, const json& payload);

}  // namespace tvx::serve
