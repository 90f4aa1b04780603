// The registry itself. The root of the Registry object is not used here: on Windows there is
// one registry, and the installers write their entries into it.
#include "platform/registry.h"

#include <cstdint>
#include <vector>

#include "platform/portable/windows_rules.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

constexpr DWORD kMaxValues = 4096;
constexpr DWORD kMaxDataBytes = 1 << 20;

HKEY hive_key(Hive hive) { return hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

class Key {
 public:
  Key() = default;
  ~Key() {
    if (k_) RegCloseKey(k_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &k_; }
  HKEY get() const { return k_; }

 private:
  HKEY k_ = nullptr;
};

std::string hex(const unsigned char* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::optional<std::vector<unsigned char>> unhex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

// UTF-16 text of a string value: whatever its length, a trailing NUL or none.
std::wstring utf16_of(const std::vector<unsigned char>& data) {
  std::wstring w(data.size() / 2, L'\0');
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return w;
}

RegistryValue decode(DWORD type, const std::vector<unsigned char>& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::wstring w = utf16_of(data);
      w = w.substr(0, w.find(L'\0'));
      return {type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ", win::narrow(w)};
    }
    case REG_MULTI_SZ: {
      std::wstring w = utf16_of(data);
      nlohmann::json list = nlohmann::json::array();
      size_t start = 0;
      while (start < w.size()) {
        size_t end = w.find(L'\0', start);
        if (end == std::wstring::npos) end = w.size();
        if (end == start) break;  // the empty string ends the list
        list.push_back(win::narrow(std::wstring_view(w).substr(start, end - start)));
        start = end + 1;
      }
      return {"REG_MULTI_SZ", list};
    }
    case REG_DWORD:
      if (data.size() >= 4)
        return {"REG_DWORD", uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                 uint32_t{data[3]} << 24};
      break;
    case REG_QWORD:
      if (data.size() >= 8) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<size_t>(i)];
        return {"REG_QWORD", v};
      }
      break;
    default:
      break;
  }
  return {type == REG_BINARY ? "REG_BINARY" : "REG_NONE", hex(data.data(), data.size())};
}

std::optional<std::pair<DWORD, std::vector<unsigned char>>> encode(const RegistryValue& v) {
  std::vector<unsigned char> bytes;
  auto put_wide = [&](const std::wstring& w) {
    for (wchar_t c : w) {
      bytes.push_back(static_cast<unsigned char>(c & 0xFF));
      bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    bytes.push_back(0), bytes.push_back(0);
  };
  if ((v.type == "REG_SZ" || v.type == "REG_EXPAND_SZ") && v.data.is_string()) {
    put_wide(win::wide(v.data.get<std::string>()));
    return std::make_pair(v.type == "REG_SZ" ? DWORD{REG_SZ} : DWORD{REG_EXPAND_SZ}, bytes);
  }
  if (v.type == "REG_MULTI_SZ" && v.data.is_array()) {
    for (const auto& s : v.data) {
      if (!s.is_string()) return std::nullopt;
      put_wide(win::wide(s.get<std::string>()));
    }
    bytes.push_back(0), bytes.push_back(0);
    return std::make_pair(DWORD{REG_MULTI_SZ}, bytes);
  }
  if ((v.type == "REG_DWORD" || v.type == "REG_QWORD") && v.data.is_number_integer()) {
    uint64_t n = v.data.get<uint64_t>();
    int size = v.type == "REG_DWORD" ? 4 : 8;
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>((n >> (8 * i)) & 0xFF));
    return std::make_pair(size == 4 ? DWORD{REG_DWORD} : DWORD{REG_QWORD}, bytes);
  }
  if (v.type == "REG_BINARY" && v.data.is_string()) {
    auto b = unhex(v.data.get<std::string>());
    if (!b) return std::nullopt;
    return std::make_pair(DWORD{REG_BINARY}, *b);
  }
  return std::nullopt;
}

}  // namespace

std::string encode_key_component(std::string_view name) { return std::string(name); }

fs::path Registry::default_root(const std::string& configured) {
  if (!configured.empty()) return win::to_path(configured);
  return {};
}

fs::path Registry::key_folder(Hive hive, std::string_view key_path) const {
  return win::to_path(std::string(hive == Hive::CurrentUser ? "HKCU\\" : "HKLM\\") +
                      normalize_key_path(key_path));
}

std::optional<RegistryValues> Registry::read_key(Hive hive, std::string_view key_path) const {
  Key key;
  std::wstring path = win::wide(normalize_key_path(key_path));
  // KEY_READ and no view flag: a 64-bit program sees the native view only.
  if (RegOpenKeyExW(hive_key(hive), path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
    return std::nullopt;
  RegistryValues values;
  std::vector<wchar_t> name(16384);
  std::vector<unsigned char> data;
  for (DWORD index = 0; index < kMaxValues; ++index) {
    DWORD name_len = static_cast<DWORD>(name.size());
    DWORD type = 0, size = 0;
    LONG rc = RegEnumValueW(key.get(), index, name.data(), &name_len, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || size > kMaxDataBytes) continue;
    std::wstring value_name(name.data(), name_len);
    data.assign(size, 0);
    DWORD got = size;
    rc = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, data.data(), &got);
    if (rc != ERROR_SUCCESS) continue;  // changed under us: leave it out
    data.resize(got);
    values[win::narrow(value_name)] = decode(type, data);
  }
  return values;
}

bool Registry::write_values(Hive hive, std::string_view key_path, const RegistryValues& values) const {
  std::wstring path = win::wide(normalize_key_path(key_path));
  if (path.empty()) return false;
  Key key;
  if (RegCreateKeyExW(hive_key(hive), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, key.out(), nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const auto& [name, value] : values) {
    auto encoded = encode(value);
    if (!encoded) {
      ok = false;
      continue;
    }
    std::wstring w = win::wide(name);
    ok = RegSetValueExW(key.get(), w.c_str(), 0, encoded->first, encoded->second.data(),
                        static_cast<DWORD>(encoded->second.size())) == ERROR_SUCCESS && ok;
  }
  return ok;
}

bool Registry::delete_key(Hive hive, std::string_view key_path) const {
  std::wstring path = win::wide(normalize_key_path(key_path));
  if (path.empty()) return false;  // never the whole hive
  LONG rc = RegDeleteTreeW(hive_key(hive), path.c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return false;
  rc = RegDeleteKeyW(hive_key(hive), path.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace tvx::platform
