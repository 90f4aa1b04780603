// torvex-demo-installer: installs the demo game the way a publisher's installer does.
//   torvex-demo-installer /S /KX /D=<folder>
// Copies the game and its uninstaller into the folder, writes the uninstall entry into the
// registry store under the product name, creates a desktop and a Start-menu shortcut, exits 0.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "demo-game/payload.h"
#include "core/config.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

// Writes to a ".part" sibling and renames it over path last, so a failed chmod leaves an earlier
// file at path as it was. The mode is set before the rename, so the file never shows under its
// final name without it.
bool write_file(const fs::path& path, const std::string& data, mode_t mode) {
  fs::path temp = path;
  temp += ".part";
  {
    // The stream lives only in this block, so it is flushed and closed before chmod and rename
    // touch the file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  if (::chmod(temp.c_str(), mode) != 0) return false;
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

// Quotes a path for the Exec line: the four characters that stay special inside double quotes get
// a backslash, so /opt/a$b becomes "/opt/a\$b". Spaces need only the quotes.
std::string desktop_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Best effort: without a folder it does nothing, and write errors are dropped, so a failed
// shortcut does not change the exit code.
void shortcut(const std::optional<fs::path>& folder, const std::string& product, const fs::path& exe) {
  if (!folder) return;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  write_file(*folder / (product + ".desktop"),
             "[Desktop Entry]\nType=Application\nName=" + product + "\nExec=" +
                 desktop_quote(exe.string()) + "\nPath=" + exe.parent_path().string() + "\n",
             0755);
}

}  // namespace

int main(int argc, char** argv) {
  std::string target;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The last /D= wins; other arguments, /S and /KX among them, are accepted without effect.
    if (a.rfind("/D=", 0) == 0) target = a.substr(3);
  }
  auto self = demo::read_all("/proc/self/exe");
  auto index = self ? demo::read_index(*self) : std::nullopt;
  if (!index) {
    std::cerr << "torvex-demo-installer: no payload\n";
    return 1;
  }
  // Tested before the target is looked at or anything is written, so the deliberate failure leaves
  // no trace.
  if (index->value("fail", false)) return 2;
  if (target.empty() || target.front() != '/') {
    std::cerr << "usage: torvex-demo-installer /S /KX /D=<absolute folder>\n";
    return 1;
  }
  const std::string product = index->at("productName").get<std::string>();
  const std::string exe_name = index->at("exe").get<std::string>();
  const std::string version = index->at("version").get<std::string>();
  // Only the uninstall key takes this name; DisplayName and the shortcuts keep the product name.
  const std::string register_as = index->value("registerAs", product);
  auto game = demo::blob(*self, *index, "game");
  auto uninstaller = demo::blob(*self, *index, "uninstaller");
  // Both blobs are fetched before the folder is created, so an index pointing past the end of the
  // file leaves the disk untouched.
  if (!game || !uninstaller) return 1;

  fs::path dir(target);
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path exe = dir / exe_name;
  fs::path uninstall = dir / "uninstall";
  // uninstall.json keeps the two names the uninstaller needs later to find the shortcuts and the
  // registry key.
  if (!write_file(exe, *game, 0755) || !write_file(uninstall, *uninstaller, 0755) ||
      !write_file(dir / "uninstall.json",
                  nlohmann::json{{"productName", product}, {"registeredAs", register_as}}.dump() + "\n",
                  0644)) {
    std::cerr << "torvex-demo-installer: cannot write into " << dir << '\n';
    return 3;
  }

  tvx::platform::Registry registry(tvx::platform::Registry::default_root(tvx::load_config().registry_root));
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + register_as;
  // Registered only once the files are in place. The inner quotes keep paths with spaces in one
  // piece.
  bool ok = registry.write_values(
      tvx::platform::Hive::CurrentUser, key,
      {{"DisplayName", {"REG_SZ", product}},
       {"DisplayVersion", {"REG_SZ", version}},
       {"Publisher", {"REG_SZ", "TORVEX demo publisher"}},
       {"InstallLocation", {"REG_SZ", dir.string()}},
       {"DisplayIcon", {"REG_SZ", "\"" + exe.string() + "\",0"}},
       {"UninstallString", {"REG_SZ", "\"" + uninstall.string() + "\" /S"}}});
  if (!ok) {
    std::cerr << "torvex-demo-installer: cannot write the uninstall entry\n";
    return 4;
  }
  auto folders = tvx::platform::known_folders();
  shortcut(folders.desktop, product, exe);
  shortcut(folders.start_menu, product, exe);
  return 0;
}
