#include "host/update/layout.h"

#include "platform/known_folders.h"
#include "platform/program_folders.h"
#include "host/update/update_rules.h"

namespace tvx::update {
namespace fs = std::filesystem;

std::optional<Layout> Layout::for_user() {
  auto data = platform::known_folders().local_app_data;
  if (!data) return std::nullopt;
#ifdef _WIN32
  return Layout{*data / "Programs" / "TORVEX"};
#else
  return Layout{*data / "torvex"};
#endif
}

fs::path Layout::program(const std::string& version) const { return folder(version) / kProgramName; }

fs::path Layout::entry_point() const {
  // A layout installed before the entry point existed starts through `current` directly.
  std::error_code ec;
  fs::path stable = root / kProgramName;
  return fs::is_regular_file(stable, ec) ? stable : current() / kProgramName;
}

std::string Layout::current_version() const {
  auto target = platform::read_link(current());
  if (!target) return {};
  std::string name = target->filename().string();
  // A link text of "versions/1.2.0/" has an empty filename, so the parent supplies "1.2.0".
  if (name.empty()) name = target->parent_path().filename().string();
  return version_ok(name) ? name : std::string();
}

std::string Layout::version_of(const fs::path& exe) const {
  std::error_code ec;
  // Both paths are resolved before comparing, so a program started through the `current` link
  // still matches its real version folder.
  fs::path versions_dir = fs::weakly_canonical(versions(), ec);
  if (ec) return {};
  fs::path real = fs::weakly_canonical(exe, ec);
  if (ec || real.filename() != kProgramName) return {};
  fs::path folder = real.parent_path();
  if (folder.parent_path() != versions_dir) return {};
  std::string name = folder.filename().string();
  return version_ok(name) ? name : std::string();
}

std::vector<std::string> Layout::folder_names() const {
  std::vector<std::string> names;
  std::error_code ec;
  // Stray files are listed too, and an unreadable folder gives an empty list.
  for (fs::directory_iterator it(versions(), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

}  // namespace tvx::update
