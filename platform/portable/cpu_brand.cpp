#include "platform/portable/cpu_brand.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstring>
#endif

namespace tvx::platform {

std::optional<std::string> cpu_brand_string() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d)) return std::nullopt;
  if (a < 0x80000004u) return std::string();
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
    unsigned regs[4] = {a, b, c, d};
    std::memcpy(brand + leaf * 16, regs, sizeof regs);
  }
  std::string text(brand);  // stops at the first NUL
  const char* space = " \t\r\n\v\f";
  auto start = text.find_first_not_of(space);
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(space) - start + 1);
#else
  return std::nullopt;
#endif
}

}  // namespace tvx::platform
