/*
 * Decides what the sound server may serve and fetch, as free functions that keep no state between
 * calls. For a remote sound, proxy_refusal runs parse_http_url and then host_allowed on the parts
 * it got. A redirect passes through resolve_location first, so the resulting absolute address can
 * go through the same check. For a local sound, resolve_sound_file turns a requested path into one
 * inside the folder, and content_type_for names its type. Malformed input yields an empty optional
 * or false, not an exception, so callers must test the result before they use it.
 */
#include "live-helper/media/media_checks.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/percent_encoding.h"

namespace tvx::live::media {
namespace fs = std::filesystem;

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char holds for non-ASCII bytes where it is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const auto number = decimal_number;

// Host names as DNS writes them, and IP addresses; anything else (percent signs, non-ASCII
// letters a resolver might fold into dots) could name another host than the check saw.
bool plain_host(std::string_view host, bool bracketed) {
  for (char c : host) {
    // Expects a host already put in lower case, since capitals fail here. A colon passes only for
    // a bracketed address and a hyphen only outside brackets, so "a:b:80", split at its last colon
    // into host "a:b", is refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || (bracketed ? c == ':' : c == '-');
    if (!ok) return false;
  }
  return true;
}

// "scheme://" at the start of `s` (RFC 3986 scheme characters before "://").
bool has_scheme(std::string_view s) {
  auto sep = s.find("://");
  if (sep == 0 || sep == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s.substr(0, sep))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Container signatures are tested first, the bare MPEG frame last, as it has only a few fixed
// bits. FF FB passes: FB has the top three bits set, version bits 18 and layer bits 02. FF F1
// fails, because its layer bits are 0.
std::optional<std::string> sniff_audio(std::string_view h) {
  // The length test comes first because substr throws when its start lies beyond the end; a short
  // head simply matches nothing.
  auto at = [&](size_t i, std::string_view magic) { return h.size() >= i + magic.size() && h.substr(i, magic.size()) == magic; };
  if (at(0, "RIFF") && at(8, "WAVE")) return "wav";
  if (at(0, "OggS")) return "ogg";
  if (at(0, "fLaC")) return "flac";
  if (at(4, "ftyp")) return "m4a";
  if (at(0, "ID3")) return "mp3";
  // An MPEG audio frame: 11 sync bits, a valid version and layer.
  if (h.size() >= 2 && static_cast<unsigned char>(h[0]) == 0xFF && (static_cast<unsigned char>(h[1]) & 0xE0) == 0xE0 &&
      (static_cast<unsigned char>(h[1]) & 0x18) != 0x08 && (static_cast<unsigned char>(h[1]) & 0x06) != 0)
    return "mp3";
  return std::nullopt;
}

std::string content_type_for(const fs::path& file) {
  const std::string ext = lower(file.extension().string());
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".wav") return "audio/wav";
  if (ext == ".ogg" || ext == ".oga") return "audio/ogg";
  if (ext == ".flac") return "audio/flac";
  if (ext == ".m4a" || ext == ".aac") return "audio/mp4";
  if (ext == ".webm") return "audio/webm";
  return "application/octet-stream";
}

// Goes from cheap text checks to the file system: the path must be absolute, lie under the
// canonical root and be free of links. Since the comparison is made with the canonical root, a
// path spelled through a link to that root is refused.
std::optional<fs::path> resolve_sound_file(const fs::path& root, std::string_view requested) {
  if (requested.empty() || requested.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path asked(requested);
  if (!asked.is_absolute()) return std::nullopt;
  // Looked for before lexically_normal(), which would fold "a/../b" into "b" and hide the step.
  for (const auto& part : asked)
    if (part == "..") return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // Inside the folder as written: the path starts with the folder's own path.
  const fs::path rel = asked.lexically_normal().lexically_relative(base);
  // With base "/s", "/s/a/b.mp3" gives "a/b.mp3" and goes on; "/t/x" gives "../t/x" and the folder
  // itself gives ".", and both are refused.
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
  // No symbolic link on any step below the folder (a link could lead anywhere).
  fs::path walk = base;
  for (const auto& part : rel) {
    walk /= part;
    auto st = fs::symlink_status(walk, ec);
    if (ec || fs::is_symlink(st)) return std::nullopt;
  }
  if (!fs::is_regular_file(fs::symlink_status(walk, ec)) || ec) return std::nullopt;
  return walk;
}

// Splits by hand and refuses what it can't place exactly, since host_allowed compares the parts as
// plain strings.
std::optional<UrlParts> parse_http_url(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlParts p;
  p.scheme = lower(url.substr(0, sep));
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  // The authority ends at the first of "/", "?" or "#", so an "@" later in the path or query is no
  // reason to refuse.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in URLs
  // Blanks, control bytes and backslashes are refused anywhere in the address, because URL parsers
  // differ in how they read them; some take a backslash for a slash.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7F) return std::nullopt;
  const bool bracketed = !authority.empty() && authority.front() == '[';
  if (bracketed) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = lower(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      p.port = std::string(after.substr(1));
    }
  } else {
    auto colon = authority.rfind(':');
    p.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) p.port = std::string(authority.substr(colon + 1));
  }
  if (p.host.empty() || !plain_host(p.host, bracketed)) return std::nullopt;
  if (!p.port.empty() && (!number(p.port) || *number(p.port) == 0 || *number(p.port) > 65535)) return std::nullopt;
  if ((p.scheme == "https" && p.port == "443") || (p.scheme == "http" && p.port == "80")) p.port.clear();
  return p;
}

bool host_allowed(const UrlParts& url, const std::vector<std::string>& allowed) {
  for (const auto& raw : allowed) {
    std::string entry = lower(raw), port;
    if (auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(']') == std::string::npos) {
      port = entry.substr(colon + 1);
      entry.resize(colon);
    }
    // The ports must be equal as text, so an entry without a port allows only the scheme's default
    // one.
    if (entry.empty() || port != url.port) continue;
    if (url.host == entry) return true;
    // The dot before the suffix is what makes it a subdomain. For the entry "example.org",
    // "cdn.example.org" has a dot at index 3 and passes; "badexample.org" has "d" at index 2 and
    // fails.
    if (url.host.size() > entry.size() + 1 && url.host.compare(url.host.size() - entry.size(), entry.size(), entry) == 0 &&
        url.host[url.host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

std::optional<std::string> proxy_refusal(std::string_view url, const std::vector<std::string>& allowed) {
  if (url.size() > 4096) return "address too long";
  auto parts = parse_http_url(url);
  if (!parts) return "not an http(s) address";
  if (!host_allowed(*parts, allowed)) return "host not allowed";
  return std::nullopt;
}

std::string resolve_location(std::string_view base, std::string_view location) {
  if (has_scheme(location)) return std::string(location);
  auto sep = base.find("://");
  if (sep == std::string_view::npos) return std::string(location);
  auto path_start = base.find('/', sep + 3);
  std::string_view origin = base.substr(0, path_start);
  if (location.substr(0, 2) == "//") return std::string(base.substr(0, sep + 1)) + std::string(location);
  if (!location.empty() && location.front() == '/') return std::string(origin) + std::string(location);
  std::string_view path = path_start == std::string_view::npos ? "/" : base.substr(path_start);
  // The query goes first, as a slash inside it would otherwise be taken for the last one of the
  // path.
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

bool audio_content_type(std::string_view content_type) {
  const std::string ct = lower(content_type.substr(0, content_type.find(';')));
  return ct.rfind("audio/", 0) == 0 || ct == "application/ogg" || ct == "video/ogg" || ct == "video/webm";
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  // The first pair with the key decides, even when its value is malformed. Keys are compared
  // undecoded, and a key without "=" gives an empty string, not nothing.
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    std::string_view raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        out += ' ';
      } else if (raw[i] == '%') {
        // Both digits must lie inside the value: "%41" decodes to "A", while "%4" makes the whole
        // value malformed.
        if (i + 2 >= raw.size()) return std::nullopt;
        int hi = hex_digit(raw[i + 1]), lo = hex_digit(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        out += raw[i];
      }
    }
    return out;
  }
  return std::nullopt;
}


std::string url_encode(std::string_view text) { return tvx::percent_encode(text); }

}  // namespace tvx::live::media
