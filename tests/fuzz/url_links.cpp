// The WHATWG URL and host parsers and the checks built on them (link allow-list, folder test).
#include "host/session/links.h"
#include "host/session/url.h"

#include "tests/fuzz/fuzz_support.h"

namespace {

// Accepts bytes 0x21 to 0x7E, which leaves out space and DEL. Bytes of multi-byte UTF-8 are 0x80
// or more, so they fail the upper bound.
bool host_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  if (auto host = tvx::parse_host(text)) {
    // A serialised host is printable ASCII, lower-case, and parses again to itself.
    for (char c : *host) FUZZ_CHECK(host_char(c) && !(c >= 'A' && c <= 'Z'));
    // A second pass over the serialised host must change nothing. Otherwise two spellings of one
    // host could compare as different after a round trip.
    auto again = tvx::parse_host(*host);
    FUZZ_CHECK(again && *again == *host);
  }
  if (auto url = tvx::parse_url(text)) {
    for (char c : url->scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    // Hosts of non-special schemes are left out, since the URL standard lets them hold text that
    // is not turned into a domain.
    if (url->special) {
      for (char c : url->host) FUZZ_CHECK(host_char(c));
    }
  }
  const std::vector<std::string> sites{"example.com", "torvex.test"};
  if (tvx::link_allowed(text, sites)) {
    FUZZ_CHECK(text.size() <= tvx::kMaxLinkBytes);
    auto url = tvx::parse_url(text);
    FUZZ_CHECK(url && url->scheme == "https" && url->username.empty() && url->password.empty() &&
               !url->port);
    FUZZ_CHECK(tvx::host_matches_site(url->host, sites[0]) ||
               tvx::host_matches_site(url->host, sites[1]));
  }
  // The folder is 16 characters long, so index 16 is the first one after it: "/home/user/games/a"
  // has a slash there, while "/home/user/games2" has "2" and would fail despite the matching
  // prefix.
  if (tvx::path_inside_folder(text, "/home/user/games")) {
    FUZZ_CHECK(text.find("..") == std::string_view::npos);
    auto normal = std::filesystem::path(text).lexically_normal().string();
    FUZZ_CHECK(normal.rfind("/home/user/games", 0) == 0);
    FUZZ_CHECK(normal.size() == 16 || normal[16] == '/');
  }
  return 0;
}
