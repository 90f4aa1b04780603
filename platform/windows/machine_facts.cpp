#include "platform/machine_facts.h"

#include <cpuid.h>

#include <cstring>
#include <vector>

#include "platform/portable/windows_rules.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace {

std::string trim(std::string s) {
  const char* space = " \t\r\n\v\f";
  auto start = s.find_first_not_of(space);
  if (start == std::string::npos) return {};
  auto end = s.find_last_not_of(space);
  return s.substr(start, end - start + 1);
}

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

std::optional<std::string> cpu_brand() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d)) return std::nullopt;
  if (a < 0x80000004u) return std::string();
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
    unsigned regs[4] = {a, b, c, d};
    std::memcpy(brand + leaf * 16, regs, sizeof regs);
  }
  return trim(std::string(brand));
}

}  // namespace

MachineFacts machine_facts() {
  MachineFacts f;
  f.machine_guid = machine_guid();
  f.cpu_brand = cpu_brand();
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
