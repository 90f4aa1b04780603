/*
 * Gatekeeps links and folder paths by refusing whatever fails a check. Links are judged on the
 * parts parse_url reports, not on the raw text; paths are judged by their text alone, without
 * touching the disk.
 */
#include "host/session/links.h"

#include "host/session/url.h"

namespace tvx {
namespace fs = std::filesystem;

bool host_matches_site(std::string_view host, std::string_view site) {
  if (site.empty()) return false;
  if (host == site) return true;
  // The dot is required: for site "a.com", "x.a.com" matches, while "xa.com" and ".a.com" do not.
  return host.size() > site.size() + 1 && host.substr(host.size() - site.size()) == site &&
         host[host.size() - site.size() - 1] == '.';
}

bool link_allowed(std::string_view url, const std::vector<std::string>& sites) {
  if (url.size() > kMaxLinkBytes) return false;
  auto parts = parse_url(url);
  if (!parts || parts->scheme != "https") return false;
  if (!parts->username.empty() || !parts->password.empty() || parts->port) return false;
  if (parts->host.empty()) return false;
  for (const auto& site : sites)
    if (host_matches_site(parts->host, site)) return true;
  return false;
}

namespace {
// Components without "." and without the empty name a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p.lexically_normal())
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}
}  // namespace

bool path_inside_folder(std::string_view path, const fs::path& folder) {
  // This is a plain text search, so a harmless name such as "a..b" is refused too.
  if (path.empty() || path.find("..") != std::string_view::npos) return false;
  fs::path candidate(path);
  if (!candidate.is_absolute() || !folder.is_absolute()) return false;
  auto inner = components(candidate);
  auto outer = components(folder);
  if (inner.size() < outer.size()) return false;
  // Whole components are compared, so "/d/ab" is not inside "/d/a".
  for (size_t i = 0; i < outer.size(); ++i)
    if (inner[i] != outer[i]) return false;
  return true;
}

}  // namespace tvx
