/*
 * Registers a program as the desktop's handler for a URL scheme. It writes a desktop entry under a
 * temporary name, renames it to the final one, then has xdg-mime make that entry the scheme's
 * default. Without a start menu folder, or after a failed rename, it returns without a report.
 */
#include "platform/url_scheme.h"

#include <unistd.h>

#include <fstream>

#include "platform/known_folders.h"
#include "platform/run_tool.h"

namespace tvx::platform {
namespace fs = std::filesystem;

namespace {
// Desktop-entry Exec quoting: inside double quotes, escape " ` $ and backslash.
std::string quote_exec_arg(const std::string& s) {
  // For example, /opt/a$b becomes "/opt/a\$b", quotes included.
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}
}  // namespace

std::string url_handler_command(const fs::path& exe) {
  return quote_exec_arg(exe.string()) + " \"%u\"";
}

void register_url_scheme(const fs::path& exe, const std::string& scheme,
                         const std::string& product_name) {
  auto apps = known_folders().start_menu;
  if (!apps) return;
  std::error_code ec;
  fs::create_directories(*apps, ec);
  const std::string file_name = scheme + "-url-handler.desktop";
  const fs::path target = *apps / file_name;
  // The process id keeps two running instances apart, and sharing the target's folder lets the
  // rename replace it in one step.
  const fs::path temp = *apps / (file_name + ".tmp" + std::to_string(getpid()));
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=URL:" << product_name
        << "\nExec=" << url_handler_command(exe) << "\nIcon=" << exe.string()
        << "\nNoDisplay=true\nMimeType=x-scheme-handler/" << scheme << ";\n";
    if (!out) {
      fs::remove(temp, ec);
      return;
    }
  }
  // The stream was closed at the end of its block, so its buffer is flushed before the rename.
  fs::rename(temp, target, ec);
  if (ec) return;
  run_tool({"xdg-mime", "default", file_name, "x-scheme-handler/" + scheme});
}

}  // namespace tvx::platform
