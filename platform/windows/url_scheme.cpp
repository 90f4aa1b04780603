#include "platform/url_scheme.h"

#include "platform/windows/user_keys.h"

namespace tvx::platform {
namespace fs = std::filesystem;

std::string url_handler_command(const fs::path& exe) {
  return "\"" + win::path_text(exe) + "\" \"%1\"";
}

// The per-user class of the scheme, as Windows looks it up when a link is clicked (the same
// keys and values `reg add` would write, without starting a tool four times).
void register_url_scheme(const fs::path& exe, const std::string& scheme, const std::string& product_name) {
  const std::string key = "Software\\Classes\\" + scheme;
  win::set_user_text(key, "", "URL:" + product_name);
  win::set_user_text(key, "URL Protocol", "");
  win::set_user_text(key + "\\DefaultIcon", "", "\"" + win::path_text(exe) + "\",0");
  win::set_user_text(key + "\\shell\\open\\command", "", url_handler_command(exe));
}

}  // namespace tvx::platform
