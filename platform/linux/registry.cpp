#include "platform/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/known_folders.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxValuesDepth = 16;

const char* hive_folder(Hive hive) { return hive == Hive::CurrentUser ? "HKCU" : "HKLM"; }

bool write_atomic(const fs::path& target, const std::string& content) {
  fs::path temp = target;
  temp += ".tmp" + std::to_string(getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string encode_key_component(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    auto b = static_cast<unsigned char>(name[i]);
    bool escape = b == '/' || b == '%' || b < 0x20 || b == 0x7F || (i == 0 && b == '.');
    if (escape) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

fs::path Registry::default_root(const std::string& configured) {
  if (!configured.empty()) return configured;
  if (const char* env = std::getenv("TORVEX_REGISTRY"); env && *env) return env;
  auto data = known_folders().local_app_data;
  return (data ? *data : fs::temp_directory_path()) / "torvex" / "registry";
}

fs::path Registry::key_folder(Hive hive, std::string_view key_path) const {
  fs::path p = root_ / hive_folder(hive);
  size_t start = 0;
  while (start <= key_path.size()) {
    size_t end = key_path.find('\\', start);
    if (end == std::string_view::npos) end = key_path.size();
    if (end > start) p /= encode_key_component(key_path.substr(start, end - start));
    start = end + 1;
  }
  return p;
}

std::optional<RegistryValues> Registry::read_key(Hive hive, std::string_view key_path) const {
  fs::path folder = key_folder(hive, key_path);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  RegistryValues values;
  std::ifstream in(folder / "values.json", std::ios::binary);
  if (!in) return values;
  std::stringstream text;
  text << in.rdbuf();
  // Values nest three deep at most; a deeper file is refused while parsing, before anything
  // recursive (the copies below) could run out of stack on it.
  bool too_deep = false;
  auto doc = nlohmann::json::parse(
      text.str(),
      [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        too_deep = too_deep || depth > kMaxValuesDepth;
        return !too_deep;
      },
      false);
  if (too_deep || !doc.is_object()) return values;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const auto& v = it.value();
    if (!v.is_object()) continue;
    auto type = v.find("type");
    auto data = v.find("data");
    if (type == v.end() || !type->is_string() || data == v.end()) continue;
    values[it.key()] = RegistryValue{type->get<std::string>(), *data};
  }
  return values;
}

bool Registry::write_values(Hive hive, std::string_view key_path,
                            const RegistryValues& values) const {
  fs::path folder = key_folder(hive, key_path);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return false;
  RegistryValues merged = read_key(hive, key_path).value_or(RegistryValues{});
  for (const auto& [name, value] : values) merged[name] = value;
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [name, value] : merged) doc[name] = {{"type", value.type}, {"data", value.data}};
  return write_atomic(folder / "values.json",
                      doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

bool Registry::delete_key(Hive hive, std::string_view key_path) const {
  fs::path folder = key_folder(hive, key_path);
  if (folder == root_ / hive_folder(hive)) return false;  // never the whole hive
  std::error_code ec;
  fs::remove_all(folder, ec);
  return !fs::exists(folder, ec);
}

}  // namespace tvx::platform
