#pragma once
// Program shortcuts that installers create (Windows: .lnk files on the desktops and in the Start
// menus; Linux: .desktop files on the desktop and in the applications folder).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform {

// The folders that hold such shortcuts directly, in the order they are looked at; folders the
// system cannot tell are left out.
std::vector<std::filesystem::path> shortcut_folders();

// The file name of the shortcut an installer creates for `product`.
std::string shortcut_file_name(std::string_view product);

}  // namespace tvx::platform
