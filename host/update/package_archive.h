#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tvx::update {

// An update package is a tar archive (ustar, with the GNU and pax long-name records) of one
// version folder. Everything here treats the archive as hostile: every name is checked before
// anything is written, and nothing may land outside the destination folder.

struct TarHeader {
  enum class Type { File, Folder, Link, LongName, LongLink, PaxLocal, PaxGlobal, Other };
  Type type = Type::Other;
  char type_flag = 0;
  std::string name;  // prefix and name joined
  std::string link_target;
  uint64_t size = 0;
  bool executable = false;
};
struct EndOfArchive {};

// Reads one 512-byte header block: a header, the end marker (an all-zero block) or the error.
std::variant<TarHeader, EndOfArchive, std::string> parse_tar_header(std::string_view block);

// Checks an entry's name: the clean relative path ("./" prefixes and a trailing "/" dropped),
// or the refusal. An empty clean path is the archive's root folder.
std::variant<std::string, std::string> clean_entry_path(std::string_view name);
// A link may only point down from its own folder: relative, without "..".
std::optional<std::string> check_link_target(std::string_view target);

// Reads the "path", "linkpath" and "size" records of a pax extended header.
struct PaxRecords {
  std::optional<std::string> path, link_path;
  std::optional<uint64_t> size;
};
std::optional<PaxRecords> parse_pax(std::string_view body);

struct UnpackLimits {
  uint64_t max_entries = 20000;
  uint64_t max_total_bytes = 4ull << 30;
};

// Unpacks the archive read from `in` into `dest` (created; expected to be fresh). Nothing on
// success, else the first refusal or error; a refused archive may leave part of `dest` behind
// for the caller to remove.
std::optional<std::string> unpack_tar(std::istream& in, const std::filesystem::path& dest,
                                      const UnpackLimits& limits = {});

}  // namespace tvx::update
