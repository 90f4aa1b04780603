#include "host/platform/file_reveal.h"

#include "host/platform/launch.h"
#include "host/platform/run_tool.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

// file:// URI with everything but unreserved characters and "/" percent-encoded, so it can
// sit inside a quoted GVariant string without escaping.
std::string file_uri(const fs::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char ch : path.string()) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> reveal_in_file_manager(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_directory(path, ec)) {
    // The freedesktop file-manager interface selects the file; without a file manager on the
    // session bus, fall back to opening the folder.
    auto status = run_tool({"gdbus", "call", "--session", "--timeout", "5", "--dest",
                            "org.freedesktop.FileManager1", "--object-path",
                            "/org/freedesktop/FileManager1", "--method",
                            "org.freedesktop.FileManager1.ShowItems",
                            "['" + file_uri(path) + "']", ""});
    if (status && *status == 0) return std::nullopt;
    return launch_detached({"xdg-open", path.parent_path().string()});
  }
  return launch_detached({"xdg-open", path.string()});
}

}  // namespace tvx::platform
