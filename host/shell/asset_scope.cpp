/*
 * Turns the percent-encoded path of an asset request into checked path components or refuses it.
 * The path is decoded once and in full before it is split, so an escaped slash or dot is judged
 * like a plain one. resolve_asset joins the components to the data folder, while the file readers
 * take them from asset_components and open them one by one.
 */
#include "host/shell/asset_scope.h"

namespace tvx {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly one round of decoding: "%252e" stays "%2e".
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Two more characters must follow the "%": "%41" has size 3 and passes at i = 0, "%4" has size
    // 2 and is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> asset_components(std::string_view request_path) {
  auto decoded = percent_decode(request_path);
  if (!decoded) return std::nullopt;
  // A view into the decoded string, which therefore has to outlive the loop; the parts are copies.
  std::string_view path = *decoded;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
    return std::nullopt;
  // Drops one slash only: "//live/a" still starts with an empty part and is refused, and so is a
  // trailing slash.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string> parts;
  while (true) {
    const auto slash = path.find('/');
    std::string part(path.substr(0, slash));
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(std::move(part));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // The folder name alone is not an asset, hence at least two parts; the comparison is
  // case-sensitive.
  if (parts.size() < 2 || (parts[0] != "live" && parts[0] != "sounds")) return std::nullopt;
  return parts;
}

std::optional<std::filesystem::path> resolve_asset(const std::filesystem::path& app_data,
                                                   std::string_view request_path) {
  if (app_data.empty()) return std::nullopt;
  auto parts = asset_components(request_path);
  if (!parts) return std::nullopt;
  std::filesystem::path out = app_data;
  for (const auto& p : *parts) out /= p;
  return out;
}

}  // namespace tvx
