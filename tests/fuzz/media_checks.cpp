// What the helper's media endpoint and audio proxy read from pages and from the network: Range
// headers, the proxy's `u` address against the allowed hosts, redirect targets, query values and
// the first bytes of a sound file.
// Fields: range header, file size (decimal), address, allowed hosts (comma separated),
// redirect Location, query string, file head.
#include <string>
#include <vector>

#include "live-helper/media/media_checks.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tvx;
using namespace tvx::live::media;

namespace {
std::vector<std::string> split_commas(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty() && out.size() < 8) {
    auto c = s.find(',');
    out.emplace_back(s.substr(0, c));
    s = c == std::string_view::npos ? std::string_view{} : s.substr(c + 1);
  }
  return out;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
}

// scheme://authority of an accepted address (what a relative redirect must keep).
std::string origin_of(std::string_view url) {
  auto sep = url.find("://");
  return std::string(url.substr(0, url.find_first_of("/?#", sep + 3)));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::Fields f(tvx::fuzz::as_text(data, size));
  const auto range = f.next();
  const auto size_text = f.next();
  const auto url = f.next();
  const auto allowed = split_commas(f.next());
  const auto location = f.next();
  const auto query = f.next();
  const auto head = f.rest();

  uint64_t file_size = 0;
  for (char c : size_text.substr(0, 12)) file_size = file_size * 10 + static_cast<unsigned char>(c) % 10;
  ByteRange r{7, 7};
  switch (parse_range(range, file_size, &r)) {
    case RangeVerdict::Partial: {
      FUZZ_CHECK(r.first <= r.last && r.last < file_size);
      FUZZ_CHECK(single_range_header(range));
      const auto back = parse_content_range(content_range(r, file_size));  // what a host answers, read back
      FUZZ_CHECK(back && back->range.first == r.first && back->range.last == r.last && back->size == file_size);
      break;
    }
    case RangeVerdict::Unsatisfiable: FUZZ_CHECK(r.first == 7 && r.last == 7); break;
    case RangeVerdict::Whole: FUZZ_CHECK(r.first == 7 && r.last == 7); break;
  }

  if (!proxy_refusal(url, allowed)) {
    auto parts = parse_http_url(url);
    FUZZ_CHECK(parts && (parts->scheme == "http" || parts->scheme == "https"));
    FUZZ_CHECK(host_allowed(*parts, allowed));
    for (char c : parts->host) FUZZ_CHECK(host_char(c));
    // A relative redirect stays on the host that answered; an absolute one is checked again.
    if (location.find("://") == std::string_view::npos && location.substr(0, 2) != "//") {
      const std::string next = resolve_location(url, location);
      FUZZ_CHECK(next.rfind(origin_of(url), 0) == 0);
    }
  }

  if (auto v = query_value(query, "u")) FUZZ_CHECK(query_value("u=" + url_encode(*v), "u") == *v);
  FUZZ_CHECK(query_value("x=1&u=" + url_encode(head) + "&u=2", "u") == std::string(head));

  if (auto kind = sniff_audio(head))
    FUZZ_CHECK(*kind == "wav" || *kind == "mp3" || *kind == "ogg" || *kind == "flac" || *kind == "m4a");
  return 0;
}
