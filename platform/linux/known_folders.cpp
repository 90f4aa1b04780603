#include "platform/known_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home() { return env_path("HOME"); }

std::optional<fs::path> xdg(const char* name, const char* fallback_under_home) {
  if (auto p = env_path(name)) return p;
  if (auto h = home()) return *h / fallback_under_home;
  return std::nullopt;
}

// user-dirs.dirs lines look like XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<fs::path> user_dir(const char* key, const char* fallback) {
  if (auto p = env_path(key)) return p;
  auto h = home();
  if (!h) return std::nullopt;
  if (auto config = xdg("XDG_CONFIG_HOME", ".config")) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
        continue;
      std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      if (value.rfind("$HOME", 0) == 0) return fs::path(h->string() + value.substr(5));
      if (!value.empty() && value[0] == '/') return fs::path(value);
    }
  }
  return *h / fallback;
}

}  // namespace

KnownFolders known_folders() {
  KnownFolders k;
  k.roaming_app_data = xdg("XDG_CONFIG_HOME", ".config");
  k.local_app_data = xdg("XDG_DATA_HOME", ".local/share");
  k.downloads = user_dir("XDG_DOWNLOAD_DIR", "Downloads");
  k.desktop = user_dir("XDG_DESKTOP_DIR", "Desktop");
  if (k.local_app_data) k.start_menu = *k.local_app_data / "applications";
  if (auto r = env_path("XDG_RUNTIME_DIR"))
    k.runtime = r;
  else
    k.runtime = fs::temp_directory_path() / ("torvex-" + std::to_string(getuid()));
  k.temp = fs::temp_directory_path();
  return k;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

}  // namespace tvx::platform
