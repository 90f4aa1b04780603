#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tvx::platform {

// The registry analog: a file-backed key/value store with the Windows model (hive, key path
// with backslash separators, named typed values). Publisher installers for Linux write their
// uninstall entries here, so the on-disk form is a documented format:
//
//   <root>/<HIVE>/<component>/<component>/.../values.json
//
// HIVE is "HKCU" or "HKLM". Each key path component is one folder; its bytes are kept except
// '/', '%', control bytes (0x00-0x1F, 0x7F) and a leading '.', which are written as "%XX"
// (upper-case hex). Empty components are skipped. Names are case-sensitive.
// values.json holds one JSON object, value name -> {"type": T, "data": D}:
//   REG_SZ, REG_EXPAND_SZ: D is a string;  REG_MULTI_SZ: D is an array of strings;
//   REG_DWORD, REG_QWORD: D is a number;   REG_BINARY: D is a string of hex digits.
// A key exists when its folder exists. values.json is replaced atomically (temp + rename).
//
// Root: the configured root, else $TORVEX_REGISTRY, else $XDG_DATA_HOME/torvex/registry
// (XDG_DATA_HOME defaulting to ~/.local/share).

enum class Hive { CurrentUser, LocalMachine };

struct RegistryValue {
  std::string type;     // "REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_DWORD", ...
  nlohmann::json data;  // as described above
};

using RegistryValues = std::map<std::string, RegistryValue>;

class Registry {
 public:
  explicit Registry(std::filesystem::path root) : root_(std::move(root)) {}
  // The root resolved from the configured value and the environment (read afresh).
  static std::filesystem::path default_root(const std::string& configured);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path key_folder(Hive hive, std::string_view key_path) const;

  // The values of an existing key (an unreadable values file reads as no values), or nothing
  // when the key does not exist.
  std::optional<RegistryValues> read_key(Hive hive, std::string_view key_path) const;
  // Creates the key (and its parents) and sets the given values, keeping the others.
  bool write_values(Hive hive, std::string_view key_path, const RegistryValues& values) const;
  // Removes the key with its sub-keys; true when it no longer exists.
  bool delete_key(Hive hive, std::string_view key_path) const;

  // A value's text when its type is one of the string types (the first string of a
  // REG_MULTI_SZ), else nothing.
  static std::optional<std::string> as_text(const RegistryValue& value);

 private:
  std::filesystem::path root_;
};

// One path component of the on-disk format.
std::string encode_key_component(std::string_view name);

}  // namespace tvx::platform
