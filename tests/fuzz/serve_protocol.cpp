// The serve shell's pure request pieces: its address, the request target, cookie and origin
// checks, the start page's script injection, and the bridge frames a WebSocket carries.
#include "host/shell/serve_protocol.h"

#include <boost/asio/ip/address.hpp>

#include "tests/fuzz/fuzz_support.h"

using namespace tvx::serve;

namespace {

// Fixed values, so an input is granted access only if it carries exactly this token.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOrigin = "http://127.0.0.1:4000";

// An accepted host must be a literal loopback IP address: make_address does not resolve names, so
// a host left as "localhost" would fail here.
void check_address(std::string_view text) {
  auto address = parse_address(text);
  if (auto* a = std::get_if<Address>(&address)) {
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(a->host, ec);
    FUZZ_CHECK(!ec && ip.is_loopback());
  } else {
    FUZZ_CHECK(!std::get<std::string>(address).empty());
  }
}

void check_target(std::string_view target, std::string_view cookie,
                  std::optional<std::string_view> origin, bool get, bool upgrade) {
  auto [path, query] = split_target(target);
  // The two parts may add up to less than the target because the "?" between them can be dropped:
  // "/a" and "token=x" make 9 of the 10 bytes in "/a?token=x".
  FUZZ_CHECK(path.size() + query.size() <= target.size());
  FUZZ_CHECK(path.find('?') == std::string_view::npos);
  query_value(query, "token");
  cookie_value(cookie, kCookieName);
  auto access = check_access({target, cookie, origin, get, upgrade}, kToken, kOrigin);
  if (access == Access::Allow || access == Access::SetCookieAndRedirect) {
    // A request without an origin may pass, but one that is present must match exactly.
    FUZZ_CHECK(!origin || *origin == kOrigin);
    // The token may come from the query or the cookie; one of them is enough.
    FUZZ_CHECK(query_value(query, "token") == kToken || cookie_value(cookie, kCookieName) == kToken);
  }
  // Nothing the browser is sent on to still carries the token.
  auto location = start_page_location(target);
  // Checked for every target, including those refused access above.
  FUZZ_CHECK(location.rfind("/index.html", 0) == 0);
  FUZZ_CHECK(query_value(split_target(location).second, "token").empty());
}

// A parsed call has its own arguments sent back as the result, so arbitrary input values pass
// through the reply and event encoders.
void check_frame(std::string_view text) {
  auto frame = parse_frame(text);
  if (auto* call = std::get_if<Call>(&frame)) {
    FUZZ_CHECK(call->id.is_number() || call->id.is_string());
    auto reply = encode_reply(call->id, tvx::Outcome::ok(call->args));
    FUZZ_CHECK(!tvx::json::parse(reply, nullptr, false).is_discarded());
    encode_event(call->cmd, call->args);
  } else {
    const auto& bad = std::get<BadFrame>(frame);
    FUZZ_CHECK(!bad.error.empty());
    // The id may be null here, unlike in a call, because a bad frame need not contain a usable
    // one.
    FUZZ_CHECK(bad.id.is_null() || bad.id.is_number() || bad.id.is_string());
    encode_error(bad.id, bad.error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  check_frame(text);
  tvx::fuzz::Fields fields(text);
  auto address = fields.next();
  auto target = fields.next();
  auto cookie = fields.next();
  auto origin = fields.next();
  // The origin's first byte doubles as flags: 1 for GET, 2 for upgrade, 4 for passing the origin
  // at all. '7' (0x37) sets all three and '0' (0x30) none; an empty field counts as 0.
  uint8_t flags = origin.empty() ? 0 : static_cast<uint8_t>(origin[0]);
  check_address(address);
  check_target(target, cookie, flags & 4 ? std::optional(origin) : std::nullopt, flags & 1,
               flags & 2);
  auto page = std::string(fields.rest());
  auto injected = inject_bridge(page);
  // Must hold for any page, even an empty one or one without a head or script.
  FUZZ_CHECK(injected.size() > page.size());
  FUZZ_CHECK(injected.find(kBridgePath) != std::string::npos);
  auto first_script = injected.find("<script");
  const std::string tag = "<script src=\"" + std::string(kBridgePath);
  // The bridge tag must be the first script in the page, so that it loads before the page's own
  // scripts; the comparison stops after the path and leaves the rest of the tag open.
  FUZZ_CHECK(first_script != std::string::npos && injected.compare(first_script, tag.size(), tag) == 0);
  return 0;
}
