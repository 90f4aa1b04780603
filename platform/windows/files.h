#pragma once
// File helpers the Windows files of this layer share (not part of the platform API).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows/win.h"

namespace tvx::platform::win {

// A random name part (16 hexadecimal digits) from the system's random source.
std::string random_hex();

// Whether `path` is a folder of this user's that is not a link or junction; the error text
// when it is not.
std::optional<std::string> check_own_folder(const std::filesystem::path& path);

// Gives an existing file or folder the owner-only access of OwnerOnly (not inherited).
std::optional<std::string> make_owner_only(const std::filesystem::path& path);

// Writes all of `size` bytes; the error text on failure.
std::optional<std::string> write_all(HANDLE file, const char* data, size_t size);

}  // namespace tvx::platform::win
