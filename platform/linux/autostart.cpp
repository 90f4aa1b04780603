/*
 * Turns starting at login on or off through one desktop entry per product, and reads the setting
 * back from that file. No other state is kept: set_autostart writes or deletes the entry and
 * autostart_enabled judges it by its text. The " --autostart" argument and the
 * X-GNOME-Autostart-enabled key that one writes must therefore stay in step with what the other
 * looks for.
 */
#include "platform/autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/known_folders.h"

namespace tvx::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> entry_path(const std::string& product) {
  auto config = known_folders().roaming_app_data;
  if (!config) return std::nullopt;
  return *config / "autostart" / (product + ".desktop");
}

// Exec= quoting of the desktop entry format: the path in double quotes with the characters
// ", `, $ and backslash escaped, and % doubled (field codes).
std::string exec_quote(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // A path /a$b%c comes out as "/a\$b%%c", with its quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<bool> autostart_enabled(const std::string& product) {
  auto path = entry_path(product);
  if (!path) return std::nullopt;
  std::error_code ec;
  // A missing entry is a plain "off"; an empty result means the state could not be found out.
  if (!fs::exists(*path, ec)) return ec ? std::optional<bool>() : std::optional<bool>(false);
  std::ifstream in(*path);
  if (!in) return std::nullopt;
  bool ours = false, hidden = false;
  std::string line;
  // At most 200 lines are read, and either "hidden" line outweighs a matching Exec line wherever
  // it stands.
  for (int lines = 0; lines < 200 && std::getline(in, line); ++lines) {
    if (line.rfind("Exec=", 0) == 0 && line.find(" --autostart") != std::string::npos) ours = true;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") hidden = true;
  }
  return ours && !hidden;
}

std::optional<std::string> set_autostart(const std::string& product, const fs::path& program, bool enabled) {
  auto path = entry_path(product);
  if (!path) return std::string("cannot find the configuration folder");
  std::error_code ec;
  if (!enabled) {
    // Removing a file that is not there sets no error, so turning it off twice succeeds.
    fs::remove(*path, ec);
    if (ec) return path->string() + ": " + ec.message();
    return std::nullopt;
  }
  fs::create_directories(path->parent_path(), ec);
  if (ec) return path->parent_path().string() + ": " + ec.message();
  std::ostringstream entry;
  entry << "[Desktop Entry]\nType=Application\nName=" << product << "\nExec=" << exec_quote(program.string())
        << " --autostart\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return write_private_file_atomically(*path, entry.str());
}

}  // namespace tvx::platform
