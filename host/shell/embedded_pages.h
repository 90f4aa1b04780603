#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// The pages compiled into the program: a table keyed by path with a leading slash
// ("/index.html", "/pages/home.js", "/assets/sounds/coin.ogg"), each file Brotli-compressed at
// build time from ui/.
struct PageFile {
  std::string body;  // decompressed
  std::string mime;
};

// Looks a path up (no query or fragment; "/" means "/index.html") and decompresses it.
std::optional<PageFile> load_page(std::string_view path);

// Every path in the table, for tests.
std::vector<std::string> page_paths();

// MIME type by extension ("text/html; charset=utf-8", "application/javascript", "audio/ogg"...);
// "application/octet-stream" for anything unknown.
std::string mime_for(std::string_view path);

}  // namespace tvx
