#pragma once
// Pure checks of what the media endpoint, the audio proxy and the sound files accept. No I/O
// here except resolve_sound_file, which looks at the file system and nothing else.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_range.h"

namespace tvx::live::media {


// Sniffs the first bytes of a file: "wav", "mp3", "ogg", "flac", "m4a", or nothing.
std::optional<std::string> sniff_audio(std::string_view head);
// The content type to serve a sound file with, from its extension.
std::string content_type_for(const std::filesystem::path& file);

// `requested` (an absolute path, as `file.saveSound` answered it) names a regular file inside
// `root` with no ".." step and no symbolic link on the way: its canonical path, else nothing.
std::optional<std::filesystem::path> resolve_sound_file(const std::filesystem::path& root,
                                                        std::string_view requested);

// An http(s) URL's parts, as far as the proxy needs them.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::string port;    // empty = the scheme's default
};
std::optional<UrlParts> parse_http_url(std::string_view url);
// A host is allowed when it equals an entry or is a subdomain of one ("example.org" allows
// "cdn.example.org"); an entry with a port ("127.0.0.1:8443") allows that port only.
bool host_allowed(const UrlParts& url, const std::vector<std::string>& allowed);
// Why the proxy refuses `url`, or nothing when it may fetch it.
std::optional<std::string> proxy_refusal(std::string_view url, const std::vector<std::string>& allowed);
// A redirect's Location resolved against the URL that answered it.
std::string resolve_location(std::string_view base, std::string_view location);
// Content types the proxy passes on (octet-stream only when the bytes sniff as audio).
bool audio_content_type(std::string_view content_type);

// Percent-decoding of one query value ("+" is a space); nothing when malformed.
std::optional<std::string> query_value(std::string_view query, std::string_view key);
std::string url_encode(std::string_view text);

}  // namespace tvx::live::media
