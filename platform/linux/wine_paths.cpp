/*
 * Translates paths between Windows and native form through a table of drive links.
 * read_drive_links fills the table from disk, and the translators work on it as text alone. Both
 * directions first cut paths into cleaned names, so prefixes are compared name by name: /data2
 * does not count as lying under /data.
 */
#include "platform/linux/wine_paths.h"

namespace tvx::platform::linux_detail {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits on '/' dropping empty names and "."; ".." takes the previous name away.
std::vector<std::string> clean_names(std::string_view path) {
  // "/a/./b//../c" gives a, c. A ".." with nothing before it is dropped, so a path cannot climb
  // above its root.
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view name = path.substr(i, j - i);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
    i = j + 1;
  }
  return names;
}

std::string join_names(const std::vector<std::string>& names) {
  if (names.empty()) return "/";
  std::string out;
  for (const auto& n : names) out += "/" + n;
  return out;
}

bool windows_can_name(std::string_view name) {
  // Unsigned matters: as signed char, the bytes of non-ASCII UTF-8 names would be negative and
  // fail the 0x20 test.
  for (unsigned char c : name)
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*' || c == '\\')
      return false;
  // Windows drops a trailing space or dot, so such a name would point to a different file.
  return !name.empty() && name.back() != ' ' && name.back() != '.';
}

}  // namespace

// With the folder /p/dosdevices, "../drive_c" becomes /p/drive_c, while "/" stays "/".
std::string resolve_drive_target(std::string_view dosdevices_folder, std::string_view link_target) {
  std::string joined = !link_target.empty() && link_target.front() == '/'
                           ? std::string(link_target)
                           : std::string(dosdevices_folder) + "/" + std::string(link_target);
  return join_names(clean_names(joined));
}

std::optional<std::string> native_from_windows(const std::vector<DriveLink>& drives,
                                               std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  char letter = lower(path[0]);
  if (letter < 'a' || letter > 'z') return std::nullopt;
  // "C:x" is relative to the drive's current folder, which is unknown here, so it is refused. A
  // bare "C:" passes and means the drive's target.
  if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return std::nullopt;
  for (const auto& d : drives) {
    if (d.letter != letter) continue;
    std::string rest(path.substr(2));
    for (char& c : rest)
      if (c == '\\') c = '/';
    // Target and rest are cleaned separately, which keeps ".." inside the drive: with c: at
    // /p/drive_c, "C:\..\x" gives /p/drive_c/x.
    auto names = clean_names(d.target);
    for (auto& n : clean_names(rest)) names.push_back(std::move(n));
    return join_names(names);
  }
  return std::nullopt;
}

std::optional<std::string> windows_from_native(const std::vector<DriveLink>& drives,
                                               std::string_view native) {
  if (native.empty() || native.front() != '/') return std::nullopt;
  auto names = clean_names(native);
  const DriveLink* best = nullptr;
  size_t best_depth = 0;
  for (const auto& d : drives) {
    auto base = clean_names(d.target);
    if (base.size() > names.size()) continue;
    bool under = true;
    for (size_t i = 0; i < base.size() && under; ++i) under = base[i] == names[i];
    // The deepest target wins: with c: at /p/drive_c and z: at /, /p/drive_c/a matches at depths 2
    // and 0 and becomes C:\a. On a tie the earlier entry stays. The test on best lets a drive at
    // depth 0 be chosen at all.
    if (under && (!best || base.size() > best_depth)) {
      best = &d;
      best_depth = base.size();
    }
  }
  if (!best) return std::nullopt;
  std::string out(1, static_cast<char>(best->letter - 'a' + 'A'));
  out += ":";
  // The drive's own root needs the backslash, since "C:" alone means its current folder.
  if (best_depth == names.size()) out += "\\";
  for (size_t i = best_depth; i < names.size(); ++i) {
    // Only names below the drive's target are checked, as the target's own names do not appear in
    // the result.
    if (!windows_can_name(names[i])) return std::nullopt;
    out += "\\" + names[i];
  }
  return out;
}

std::vector<DriveLink> read_drive_links(const std::filesystem::path& prefix) {
  std::vector<DriveLink> drives;
  auto dosdevices = prefix / "dosdevices";
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(dosdevices / (std::string(1, letter) + ":"), ec);
    // A letter with no link, or one that cannot be read, is simply left out of the table.
    if (ec) continue;
    drives.push_back({letter, resolve_drive_target(dosdevices.string(), target.string())});
  }
  return drives;
}

std::optional<std::string> wine_process_program(std::string_view argv0,
                                                const std::vector<DriveLink>& drives) {
  if (!argv0.empty() && argv0.front() == '/') return join_names(clean_names(argv0));
  return native_from_windows(drives, argv0);
}

// The whole last name must match, so /usr/bin/wine64 counts and /usr/bin/wineserver does not.
bool is_wine_loader(std::string_view exe) {
  auto slash = exe.rfind('/');
  std::string_view name = slash == std::string_view::npos ? exe : exe.substr(slash + 1);
  return name == "wine" || name == "wine64" || name == "wine-preloader" ||
         name == "wine64-preloader";
}

}  // namespace tvx::platform::linux_detail
