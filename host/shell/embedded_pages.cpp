/*
 * Serves the files compiled into the program. A request path is stripped of its query and
 * fragment, looked up by binary search in the generated table, and the entry is decompressed into
 * a new string whose MIME type comes from the extension. Nothing is cached, so each load
 * decompresses again.
 */
#include "host/shell/embedded_pages.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "host/shell/embedded_pages_table.h"

namespace tvx {
namespace {

// The binary search relies on kPages being sorted by path in string_view order. lower_bound gives
// the first entry not less than the path, so the equality test is needed to turn a near miss into
// nullptr.
const embedded::PageEntry* find_entry(std::string_view path) {
  const auto* begin = embedded::kPages;
  const auto* end = embedded::kPages + embedded::kPageCount;
  const auto* it = std::lower_bound(begin, end, path, [](const embedded::PageEntry& e,
                                                          std::string_view p) { return e.path < p; });
  return it != end && it->path == path ? it : nullptr;
}

}  // namespace

std::optional<PageFile> load_page(std::string_view path) {
  // With neither character present, find_first_of gives npos and substr keeps the whole path.
  // "/pages/home.js?v=2#top" becomes "/pages/home.js".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  const auto* entry = find_entry(path);
  if (!entry) return std::nullopt;
  PageFile file;
  file.mime = mime_for(path);
  file.body.resize(entry->raw_size);
  // In and out: the decoder reads the buffer's capacity here and leaves the number of bytes
  // written, so output shorter than the table says is refused too. An empty file skips the decoder
  // and succeeds with an empty body.
  size_t size = entry->raw_size;
  if (entry->raw_size > 0 &&
      (BrotliDecoderDecompress(entry->packed_size, reinterpret_cast<const uint8_t*>(entry->data),
                               &size, reinterpret_cast<uint8_t*>(file.body.data())) !=
           BROTLI_DECODER_RESULT_SUCCESS ||
       size != entry->raw_size))
    return std::nullopt;
  return file;
}

std::vector<std::string> page_paths() {
  std::vector<std::string> out;
  for (size_t i = 0; i < embedded::kPageCount; ++i) out.emplace_back(embedded::kPages[i].path);
  return out;
}

std::string mime_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "application/javascript; charset=utf-8"},
      {"mjs", "application/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"ogg", "audio/ogg"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"webm", "video/webm"},
      {"mp4", "video/mp4"},
      {"txt", "text/plain; charset=utf-8"},
      {"webp", "image/webp"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  // Without the unsigned cast, a negative char would be undefined behaviour in tolower.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

}  // namespace tvx
