/*
 * Reads, writes and deletes values below HKEY_CURRENT_USER, with UTF-8 text on the caller's side
 * and UTF-16 at the registry calls. The two readers share user_value, which fetches type and raw
 * bytes, and each then interprets them. Each call opens and closes its own key, so no state is
 * kept between calls. The writer and the deleter return an error text, so an empty optional means
 * success there, while from the readers it means no value.
 */
#include "platform/windows/user_keys.h"

#include <vector>

namespace tvx::platform::win {

std::optional<std::string> set_user_text(const std::string& key, const std::string& name,
                                         const std::string& value) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) return error_text(static_cast<DWORD>(rc));
  std::wstring data = wide(value);
  // The stored size counts bytes and includes the terminator: "abc" is (3 + 1) * 2 = 8.
  rc = RegSetValueExW(k, name.empty() ? nullptr : wide(name).c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return error_text(static_cast<DWORD>(rc));
  return std::nullopt;
}

namespace {
std::optional<std::pair<DWORD, std::vector<BYTE>>> user_value(const std::string& key, const std::string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value_name = wide(name);
  DWORD type = 0, size = 0;
  std::optional<std::pair<DWORD, std::vector<BYTE>>> out;
  // The first query gives type and size without data; values above 65536 bytes are treated as
  // absent.
  if (RegQueryValueExW(k, value_name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      size <= 65536) {
    std::vector<BYTE> data(size);
    // If the value grew since the size was read, this query fails and the result is nothing.
    if (RegQueryValueExW(k, value_name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      data.resize(size);
      out.emplace(type, std::move(data));
    }
  }
  RegCloseKey(k);
  return out;
}
}  // namespace

std::optional<std::string> user_text(const std::string& key, const std::string& name) {
  auto v = user_value(key, name);
  if (!v || (v->first != REG_SZ && v->first != REG_EXPAND_SZ)) return std::nullopt;
  // Stored text need not end in a null, and its byte count may be odd. Units are built low byte
  // first (0x41, 0x00 gives 0x0041), a leftover byte is dropped, and the text is cut at the first
  // null if there is one.
  std::wstring w(v->second.size() / 2, L'\0');
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<wchar_t>(v->second[2 * i] | (v->second[2 * i + 1] << 8));
  return narrow(w.substr(0, w.find(L'\0')));
}

std::optional<unsigned char> user_first_byte(const std::string& key, const std::string& name) {
  auto v = user_value(key, name);
  if (!v || v->second.empty()) return std::nullopt;
  return v->second[0];
}

std::optional<std::string> delete_user_value(const std::string& key, const std::string& name) {
  LONG rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), wide(name).c_str());
  // A missing key gives the same code as a missing value, so both count as removed.
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
  return error_text(static_cast<DWORD>(rc));
}

}  // namespace tvx::platform::win
