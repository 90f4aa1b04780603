/*
 * Asks for a folder through zenity and passes on what zenity_path returns.
 */
#include "platform/folder_picker.h"

#include "platform/linux/zenity.h"

namespace tvx::platform {

std::optional<std::string> pick_folder_dialog(const std::string& title) {
  return linux_detail::zenity_path({"--file-selection", "--directory", "--title=" + title});
}

}  // namespace tvx::platform
