// Detection of installed games, the games folder and the storage report.
#include <filesystem>
#include <fstream>

#include "core/utf8_path.h"
#include "host/core/host_context.h"
#include "host/games/game_manager.h"
#include "host/games/game_rules.h"
#include "host/games/messages.h"
#include "platform/disks.h"
#include "platform/folder_picker.h"
#include "platform/known_folders.h"

namespace tvx::games {
namespace fs = std::filesystem;
namespace {

// The trailing backslash lets read_uninstall_entry append a product name directly to form that
// game's key.
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Bounds the work of one storage report, since each name can cost registry reads and a walk over a
// folder.
constexpr size_t kStorageNames = 128;
constexpr int kMaxFolderLevel = 24;

// A value that is absent gives nothing; one that is present goes through as_text, whatever its
// registry type.
std::optional<std::string> text_value(const platform::RegistryValues& values, const char* name) {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return platform::Registry::as_text(it->second);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(utf8_path(path), ec);
}

bool is_executable_file(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(utf8_path(path), ec);
  if (ec || !fs::is_regular_file(st)) return false;
  using p = fs::perms;
  return (st.permissions() & (p::owner_exec | p::group_exec | p::others_exec)) != p::none;
}

// Absent values become JSON null, so the key stays in the object and readers need not test for its
// presence.
ordered_json opt(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

ordered_json LocalGameInfo::to_json() const {
  ordered_json j;
  j["installed"] = installed;
  j["version"] = opt(version);
  j["dir"] = opt(dir);
  j["exe"] = opt(exe);
  j["uninstaller"] = opt(uninstaller);
  j["running"] = running;
  j["wine"] = opt(wine);
  return j;
}

GameManager::GameManager(HostContext& host) : host_(host) {}

platform::Registry GameManager::registry() const {
  return platform::Registry(platform::Registry::default_root(host_.config.registry_root));
}

platform::WindowsProgramSettings GameManager::windows_programs() const {
  platform::WindowsProgramSettings s;
  s.runner = host_.config.wine_command;
  if (!host_.config.wine_prefix.empty()) {
    s.prefix = host_.config.wine_prefix;
  } else {
    auto data = platform::known_folders().local_app_data;
    s.prefix = (data ? *data : fs::temp_directory_path()) / "torvex" / "wine";
  }
  return s;
}

std::optional<std::string> GameManager::runner_note(bool windows_program) const {
  if (!platform::windows_programs_need_runner() || !windows_program) return std::nullopt;
  bool missing = std::holds_alternative<platform::RunnerProblem>(
      platform::windows_program_start(windows_programs(), {}));
  return missing ? "missing" : "ready";
}

bool is_windows_program(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return looks_like_windows_program(head);
}

std::variant<platform::StartSpec, std::string> GameManager::program_start(platform::StartSpec spec) const {
  if (!platform::windows_programs_need_runner() || !is_windows_program(spec.program))
    return spec;
  auto wrapped = platform::windows_program_start(windows_programs(), std::move(spec));
  if (std::holds_alternative<platform::RunnerProblem>(wrapped)) return std::string(msg::kNeedsWine);
  return std::get<platform::StartSpec>(std::move(wrapped));
}

std::optional<UninstallEntry> GameManager::read_uninstall_entry(std::string_view product_name) const {
  if (!check_game_name(product_name)) return std::nullopt;
  auto reg = registry();
  std::string key = kUninstallKey + std::string(product_name);
  // The first place that has the key is the only one read: HKCU before HKLM, and in each the
  // user's own store before the Wine prefix's (whose paths are Windows paths of the prefix).
  auto wine = windows_programs();
  bool from_prefix = false;
  std::optional<platform::RegistryValues> values;
  for (auto hive : {platform::Hive::CurrentUser, platform::Hive::LocalMachine}) {
    values = reg.read_key(hive, key);
    if (values) break;
    if (platform::windows_programs_need_runner()) {
      values = platform::read_runner_registry_key(wine, hive, key);
      if (values) {
        from_prefix = true;
        break;
      }
    }
  }
  if (!values) return std::nullopt;
  UninstallEntry e;
  e.version = text_value(*values, "DisplayVersion");
  auto clean = [&](const char* name) -> std::optional<std::string> {
    auto v = text_value(*values, name);
    if (!v) return std::nullopt;
    std::string path = clean_path_value(*v);
    if (!from_prefix) return path;
    return platform::native_path_of(wine, path);
  };
  e.dir = clean("InstallLocation");
  e.icon = clean("DisplayIcon");
  e.uninstaller = clean("UninstallString");
  return e;
}

std::vector<int> GameManager::processes_of(const std::string& exe, int max_age_seconds) {
  return snapshot_.pids_of(exe, max_age_seconds);
}

LocalGameInfo GameManager::local_info(std::string_view product_name,
                                      const std::optional<std::string>& exe) {
  LocalGameInfo info;
  auto entry = read_uninstall_entry(product_name);
  if (!entry) return info;
  info.version = entry->version;
  info.dir = entry->dir;
  info.uninstaller = entry->uninstaller;
  // The icon names the executable when it is one: a ".exe" name, or (the Linux analog) a
  // file marked executable; an icon image falls back to the folder and the catalogue name.
  if (entry->icon && (has_exe_suffix(*entry->icon) ? is_file(*entry->icon)
                                                   : is_executable_file(*entry->icon))) {
    info.exe = entry->icon;
  } else if (entry->dir && exe) {
    std::string candidate = join_exe(*entry->dir, *exe);
    if (is_file(candidate)) info.exe = candidate;
  }
  if (info.exe) {
    info.installed = true;
    info.running = !processes_of(*info.exe, 1).empty();
    info.wine = runner_note(platform::windows_programs_need_runner() && is_windows_program(*info.exe));
  }
  return info;
}

std::string GameManager::default_games_folder() const {
  auto k = platform::known_folders();
  fs::path base = k.local_app_data ? *k.local_app_data : fs::temp_directory_path();
  return path_utf8(base / "TORVEX" / "Games");
}

Outcome GameManager::storage(const json& product_names, const std::optional<std::string>& folder) {
  auto games_folder = resolve_games_folder(folder, default_games_folder());
  if (!games_folder) return Outcome::fail(msg::kBadFolder);
  ordered_json games = ordered_json::object();
  uint64_t total = 0;
  size_t n = 0;
  for (const auto& name : product_names) {
    if (n++ >= kStorageNames) break;
    if (!name.is_string()) continue;
    auto product = name.get<std::string>();
    auto entry = read_uninstall_entry(product);
    if (!entry || !entry->dir) continue;
    std::error_code ec;
    if (!fs::is_directory(utf8_path(*entry->dir), ec)) continue;
    uint64_t size = platform::folder_size(utf8_path(*entry->dir), kMaxFolderLevel);
    games[product] = size;
    total += size;
  }
  ordered_json report;
  report["games"] = games;
  report["total"] = total;
  report["folder"] = *games_folder;
  auto mounts = platform::mount_points();
  ordered_json disk = nullptr;
  if (auto i = pick_disk(*games_folder, mounts)) {
    if (auto space = platform::disk_space(mounts[*i])) {
      disk = ordered_json::object();
      disk["mount"] = mounts[*i];
      disk["total"] = space->total;
      disk["free"] = space->free;
    }
  }
  report["disk"] = disk;
  return Outcome::ok(report);
}

Outcome GameManager::pick_folder() {
  const std::string& how = host_.config.folder_picker;
  std::optional<std::string> chosen;
  // The configured script wins over both dialogs, and the host window's own picker over the
  // platform dialog. The 7 below is the length of "script:", so "script:abc" passes on "abc".
  if (how.rfind("script:", 0) == 0)
    chosen = platform::pick_folder_scripted(how.substr(7));
  else if (host_.window.pick_folder)
    chosen = host_.window.pick_folder(msg::kPickFolderTitle);
  else
    chosen = platform::pick_folder_dialog(msg::kPickFolderTitle);
  // Having no chosen folder is a success carrying null, so callers must test the value and not
  // just the outcome.
  return Outcome::ok(chosen ? json(*chosen) : json(nullptr));
}

}  // namespace tvx::games
