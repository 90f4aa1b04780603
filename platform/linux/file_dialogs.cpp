/*
 * Asks for a file through zenity and passes on what zenity_path returns; saving starts from the
 * proposed name and has zenity confirm before an existing file is chosen.
 */
#include "platform/file_dialogs.h"

#include "platform/linux/zenity.h"

namespace tvx::platform {

std::optional<std::string> save_file_dialog(const std::string& title, const std::string& proposed) {
  return linux_detail::zenity_path(
      {"--file-selection", "--save", "--confirm-overwrite", "--title=" + title, "--filename=" + proposed});
}

std::optional<std::string> open_file_dialog(const std::string& title) {
  return linux_detail::zenity_path(
      {"--file-selection", "--title=" + title, "--file-filter=JSON | *.json", "--file-filter=* | *"});
}

}  // namespace tvx::platform
