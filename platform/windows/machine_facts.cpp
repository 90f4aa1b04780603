#include "platform/machine_facts.h"

#include <vector>

#include "platform/portable/cpu_brand.h"
#include "platform/portable/windows_rules.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace {

// HKLM\SOFTWARE\Microsoft\Cryptography\MachineGuid, read-only, the string types only.
std::optional<std::string> machine_guid() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::string> out;
  if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && size <= 65536) {
    std::vector<unsigned char> data(size + 2, 0);
    DWORD got = size;
    if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, data.data(), &got) == ERROR_SUCCESS) {
      std::u16string text(got / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
      out = machine_guid_text(text, type == REG_MULTI_SZ);
    }
  }
  RegCloseKey(key);
  return out;
}


}  // namespace

MachineFacts machine_facts() {
  MachineFacts f;
  f.machine_guid = machine_guid();
  f.cpu_brand = cpu_brand_string();
  // Set but empty counts as set, as on Linux.
  auto raw = [](const wchar_t* name) -> std::optional<std::string> {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                                : std::optional<std::string>("");
    std::wstring v(n, L'\0');
    v.resize(GetEnvironmentVariableW(name, v.data(), n));
    return win::narrow(v);
  };
  f.user_name = raw(L"USER");
  if (!f.user_name) f.user_name = raw(L"USERNAME");
  f.platform = "win32";
  f.architecture = "x64";
  return f;
}

}  // namespace tvx::platform
