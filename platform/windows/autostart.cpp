#include "platform/autostart.h"

#include "platform/windows/user_keys.h"

namespace tvx::platform {
namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where the Task Manager's switch for a Run entry lives: an odd first byte means switched off.
constexpr const char* kApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

}  // namespace

std::optional<bool> autostart_enabled(const std::string& product) {
  auto command = win::user_text(kRunKey, product);
  if (!command) return false;
  if (command->find(" --autostart") == std::string::npos) return false;
  auto approved = win::user_first_byte(kApprovedKey, product);
  return !(approved && (*approved & 1));
}

std::optional<std::string> set_autostart(const std::string& product, const std::filesystem::path& program,
                                         bool enabled) {
  if (!enabled) return win::delete_user_value(kRunKey, product);
  if (auto error = win::set_user_text(kRunKey, product, "\"" + win::path_text(program) + "\" --autostart"))
    return error;
  // A switch-off left by the Task Manager would keep the new entry from running.
  return win::delete_user_value(kApprovedKey, product);
}

}  // namespace tvx::platform
