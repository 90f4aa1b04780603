#include "platform/file_reveal.h"

#include "core/percent_encoding.h"
#include "platform/launch.h"
#include "platform/run_tool.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

// file:// URI with everything but unreserved characters and "/" percent-encoded, so it can
// sit inside a quoted GVariant string without escaping.
std::string file_uri(const fs::path& path) { return "file://" + percent_encode(path.string(), "/"); }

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
