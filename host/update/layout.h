#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tvx::update {

// The per-user installed layout:
//   <root>/versions/<version>/   one program folder per version (torvex, tvx-live, resources)
//   <root>/current               a symbolic link to versions/<version>, switched with one rename
//                                (on Windows a text file naming it, see program_folders.h)
//   <root>/update-pending.json   a switched-in version that has not yet shown its window
//   <root>/update-refused.json   the last version that was rolled back (not offered again)
//   <root>/torvex                the stable entry point (see entry_point.h), which every
//                                registration names: menu entry, URL scheme, autostart
struct Layout {
  std::filesystem::path root;

  // $XDG_DATA_HOME/torvex; on Windows %LOCALAPPDATA%\Programs\TORVEX, where per-user programs
  // go. Nothing when unknown.
  static std::optional<Layout> for_user();

  std::filesystem::path versions() const { return root / "versions"; }
  std::filesystem::path current() const { return root / "current"; }
  std::filesystem::path pending_mark() const { return root / "update-pending.json"; }
  std::filesystem::path refused_mark() const { return root / "update-refused.json"; }
  std::filesystem::path folder(const std::string& version) const { return versions() / version; }
  std::filesystem::path program(const std::string& version) const;
  std::filesystem::path entry_point() const;  // <root>/torvex (current/torvex in older layouts)

  // The version `current` points at ("" when there is none).
  std::string current_version() const;
  // The version whose folder holds `exe` ("" when `exe` is not in this layout).
  std::string version_of(const std::filesystem::path& exe) const;
  // Names directly under versions/.
  std::vector<std::string> folder_names() const;
};

// The program file name inside a version folder, and the stable entry point's in the root.
#ifdef _WIN32
inline constexpr const char* kProgramName = "torvex.exe";
#else
inline constexpr const char* kProgramName = "torvex";
#endif

}  // namespace tvx::update
