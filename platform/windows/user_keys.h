#pragma once
// Small HKEY_CURRENT_USER helpers for the facilities that keep their state there (not part of
// the platform API).
#include <optional>
#include <string>

#include "platform/windows/win.h"

namespace tvx::platform::win {

// Sets a string value (the key's default value when `name` is empty), creating the key.
std::optional<std::string> set_user_text(const std::string& key, const std::string& name,
                                         const std::string& value);
// A REG_SZ / REG_EXPAND_SZ value as stored; nothing when absent or of another type.
std::optional<std::string> user_text(const std::string& key, const std::string& name);
// The first byte of a binary value; nothing when absent.
std::optional<unsigned char> user_first_byte(const std::string& key, const std::string& name);
// Removes a value; absent counts as removed.
std::optional<std::string> delete_user_value(const std::string& key, const std::string& name);

}  // namespace tvx::platform::win
