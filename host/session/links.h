#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

inline constexpr size_t kMaxLinkBytes = 2048;

// The host equals the site or is one of its sub-domains.
bool host_matches_site(std::string_view host, std::string_view site);

// An HTTPS link of at most 2048 bytes, without user info or an explicit port, whose host is
// one of `sites` or below one of them.
bool link_allowed(std::string_view url, const std::vector<std::string>& sites);

// `path` is absolute, has no ".." anywhere in its text, and lies inside `folder` (the folder
// itself included), compared component by component.
bool path_inside_folder(std::string_view path, const std::filesystem::path& folder);

}  // namespace tvx
