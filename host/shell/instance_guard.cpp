/*
 * Collects the runtime folder and working directory and passes them with the arguments to
 * SingleInstance::acquire.
 */
#include "host/shell/instance_guard.h"

#include <filesystem>

#include "platform/known_folders.h"

namespace tvx {
namespace fs = std::filesystem;

platform::SingleInstance::Result take_instance_guard(
    const std::vector<std::string>& argv, platform::SingleInstance::OnSecondStart on_second_start) {
  auto runtime = platform::known_folders().runtime;
  // Both `primary` and `handed_over` stay unset here, so the GTK shell throws with this text.
  if (!runtime) {
    platform::SingleInstance::Result unknown;
    unknown.error = "the runtime folder is unknown";
    return unknown;
  }
  std::error_code ec;
  // An unreadable working directory is sent as an empty string.
  auto cwd = fs::current_path(ec);
  return platform::SingleInstance::acquire(*runtime, kInstanceName,
                                           {argv, ec ? std::string() : cwd.string()},
                                           std::move(on_second_start));
}

}  // namespace tvx
