#pragma once
// The demo installer is one file: the installer program with its payload appended.
//
//   [installer program][blob]...[index JSON][index length: 8 bytes LE]["TVXDEMO1"]
//
// The index names the product, the executable's file name, the version and, for each blob
// ("game", "uninstaller"), its offset and size from the start of the file. "fail": true makes
// the installer exit with 2 (a failing installer); "registerAs" registers under another name.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace demo {

inline constexpr char kMagic[9] = "TVXDEMO1";

inline std::optional<std::string> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The index of a packed file, or nothing when it carries no payload.
inline std::optional<nlohmann::json> read_index(const std::string& file) {
  if (file.size() < 16 || file.compare(file.size() - 8, 8, kMagic) != 0) return std::nullopt;
  uint64_t len = 0;
  for (int i = 0; i < 8; ++i)
    len |= static_cast<uint64_t>(static_cast<unsigned char>(file[file.size() - 16 + i])) << (8 * i);
  if (len > file.size() - 16) return std::nullopt;
  auto index = nlohmann::json::parse(file.substr(file.size() - 16 - len, len), nullptr, false);
  if (!index.is_object()) return std::nullopt;
  return index;
}

inline std::optional<std::string> blob(const std::string& file, const nlohmann::json& index,
                                       const char* name) {
  auto files = index.find("files");
  if (files == index.end() || !files->contains(name)) return std::nullopt;
  auto at = (*files)[name].at(0).get<uint64_t>();
  auto size = (*files)[name].at(1).get<uint64_t>();
  if (at > file.size() || size > file.size() - at) return std::nullopt;
  return file.substr(at, size);
}

}  // namespace demo
