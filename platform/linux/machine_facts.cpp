#include "platform/machine_facts.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/portable/cpu_brand.h"

namespace tvx::platform {
namespace {

std::string trim(std::string s) {
  const char* space = " \t\r\n\v\f";
  auto start = s.find_first_not_of(space);
  if (start == std::string::npos) return {};
  auto end = s.find_last_not_of(space);
  return s.substr(start, end - start + 1);
}

std::optional<std::string> first_readable(std::initializer_list<const char*> files) {
  for (const char* file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    auto id = trim(text.str());
    if (!id.empty()) return id;
  }
  return std::nullopt;
}


std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

MachineFacts machine_facts() {
  MachineFacts f;
  f.machine_guid = first_readable({"/etc/machine-id", "/var/lib/dbus/machine-id"});
  f.cpu_brand = cpu_brand_string();
  f.user_name = env("USER");
  if (!f.user_name) f.user_name = env("USERNAME");
  f.platform = "linux";
  utsname u{};
  f.architecture = uname(&u) == 0 ? u.machine : "unknown";
  return f;
}

}  // namespace tvx::platform
