/*
 * Unpacks a tar stream into a folder in one forward pass, without seeking. `unpack_tar` reads a
 * 512-byte header, has `parse_tar_header` check it, then consumes that entry's data up to the next
 * block boundary, so the stream must stay aligned at every step. Long-name and pax records are
 * held until the next real entry, whose name, link target or size they replace. Names and link
 * targets pass the path checks before anything is created for them. Failures come back as text,
 * and what was unpacked before one stays on disk.
 */
#include "host/update/package_archive.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace tvx::update {
namespace fs = std::filesystem;
namespace {

constexpr size_t kBlock = 512;
constexpr size_t kMaxPathBytes = 1024;
constexpr size_t kMaxDepth = 32;
// Checked before the record's buffer is allocated, so a header's size field cannot demand a huge
// one.
constexpr uint64_t kMaxRecordBytes = 64 * 1024;  // long-name and pax records

// Reads text up to the first NUL; a field filled to its last byte has none and is taken whole.
std::string field(std::string_view block, size_t at, size_t len) {
  std::string_view f = block.substr(at, len);
  return std::string(f.substr(0, f.find('\0')));
}

// Skips leading spaces and NULs, then stops at the first one after a digit: "0000644" plus NUL
// gives 420. A blank field counts as 0, while another character or an overflow gives nothing.
std::optional<uint64_t> octal(std::string_view block, size_t at, size_t len) {
  std::string_view f = block.substr(at, len);
  if (!f.empty() && (static_cast<unsigned char>(f[0]) & 0x80)) return std::nullopt;  // base-256
  uint64_t n = 0;
  bool any = false;
  for (char c : f) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    // Multiplying by 8 shifts left three bits, so a larger value would lose its top bits.
    if (n > (UINT64_MAX >> 3)) return std::nullopt;
    n = n * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  return n;
}

// Rounds up to whole blocks: 1000 becomes 1024, 512 stays 512 and 0 stays 0.
uint64_t padded(uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

bool read_exact(std::istream& in, char* out, size_t n) {
  in.read(out, static_cast<std::streamsize>(n));
  return static_cast<size_t>(in.gcount()) == n;
}

// Reads and discards in pieces, so it also notices a stream that ends early, which a seek might
// not.
bool skip(std::istream& in, uint64_t n) {
  std::array<char, 64 * 1024> buf;
  while (n > 0) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, buf.size()));
    if (!read_exact(in, buf.data(), take)) return false;
    n -= take;
  }
  return true;
}

}  // namespace

std::variant<TarHeader, EndOfArchive, std::string> parse_tar_header(std::string_view block) {
  if (block.size() != kBlock) return std::string("the package is cut off");
  // Must come before the checksum test: a zero block stores 0, but its computed sum is 256 from
  // the eight assumed spaces.
  if (block.find_first_not_of('\0') == std::string_view::npos) return EndOfArchive{};
  auto stored = octal(block, 148, 8);
  uint64_t sum = 0;
  // The checksum field itself counts as eight spaces, because the sum was made before it was
  // filled in. Bytes are added unsigned, so names with bytes above 127 sum correctly.
  for (size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  if (!stored || *stored != sum) return std::string("the package is not a valid archive");
  // The length is given explicitly because the POSIX magic contains a NUL that would otherwise end
  // the string.
  std::string_view magic = block.substr(257, 6);
  if (magic != std::string_view("ustar\0", 6) && magic != "ustar ")
    return std::string("the package is not a valid archive");
  auto size = octal(block, 124, 12);
  auto mode = octal(block, 100, 8);
  if (!size || !mode) return std::string("the package is not a valid archive");

  TarHeader h;
  h.type_flag = block[156];
  h.size = *size;
  // Any one of the three execute bits is enough: 0755 passes, 0644 does not.
  h.executable = (*mode & 0111) != 0;
  h.name = field(block, 0, 100);
  // Only POSIX ustar keeps a name prefix there; GNU archives use that space for other fields.
  if (magic == std::string_view("ustar\0", 6)) {
    std::string prefix = field(block, 345, 155);
    if (!prefix.empty()) h.name = prefix + "/" + h.name;
  }
  h.link_target = field(block, 157, 100);
  switch (h.type_flag) {
    case '0': case '\0': case '7': h.type = TarHeader::Type::File; break;
    case '5': h.type = TarHeader::Type::Folder; break;
    case '2': h.type = TarHeader::Type::Link; break;
    case 'L': h.type = TarHeader::Type::LongName; break;
    case 'K': h.type = TarHeader::Type::LongLink; break;
    case 'x': h.type = TarHeader::Type::PaxLocal; break;
    case 'g': h.type = TarHeader::Type::PaxGlobal; break;
    default: h.type = TarHeader::Type::Other; break;
  }
  return h;
}

// Index 0 holds the cleaned relative path and index 1 the refusal; both are strings, so callers
// must go by index. "./bin/" becomes "bin", and "./" becomes an empty path, meaning the
// destination folder itself.
std::variant<std::string, std::string> clean_entry_path(std::string_view name) {
  using Result = std::variant<std::string, std::string>;
  auto refuse = [&](const char* why) {
    return Result(std::in_place_index<1>, "refused archive entry \"" + std::string(name.substr(0, 200)) + "\": " + why);
  };
  if (name.empty()) return refuse("empty name");
  if (name.size() > kMaxPathBytes) return refuse("name too long");
  if (name.front() == '/') return refuse("absolute path");
  if (name.find('\\') != std::string_view::npos) return refuse("backslash in name");
  std::string_view rest = name;
  // Also drops extra slashes after the dot, so ".//a" becomes "a" and not an absolute path.
  while (rest.substr(0, 2) == "./") {
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  if (rest == ".") rest = {};
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  size_t depth = 0;
  // Looks at each component in turn; "a//b" fails on its empty middle part, and "a/../b" is
  // refused even though it would stay inside.
  for (std::string_view r = rest; !r.empty();) {
    size_t slash = r.find('/');
    std::string_view part = r.substr(0, slash);
    if (part.empty() || part == ".") return refuse("empty or \".\" path component");
    if (part == "..") return refuse("leaves the version folder");
    if (++depth > kMaxDepth) return refuse("nested too deeply");
    if (slash == std::string_view::npos) break;
    r.remove_prefix(slash + 1);
  }
  return Result(std::in_place_index<0>, std::string(rest));
}

// Returns the reason for a refusal, or nothing when the link is acceptable. Any ".." is refused,
// so a link can only point to its own folder's contents or deeper.
std::optional<std::string> check_link_target(std::string_view target) {
  const std::string why = "refused link to \"" + std::string(target.substr(0, 200)) + "\": ";
  if (target.empty()) return why + "empty target";
  if (target.front() == '/') return why + "points outside the version folder";
  auto clean = clean_entry_path(target);
  if (clean.index() == 1 || std::get<0>(clean).empty())
    return why + "points outside the version folder";
  return std::nullopt;
}

// Each record is "<length> <key>=<value>" and a newline, where the length counts the whole record
// including its own digits. "11 path=ab" with its newline is 11 bytes. Unknown keys are skipped,
// and a repeated key keeps its last value.
std::optional<PaxRecords> parse_pax(std::string_view body) {
  PaxRecords out;
  while (!body.empty()) {
    size_t space = body.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) return std::nullopt;
    uint64_t len = 0;
    for (char c : body.substr(0, space)) {
      if (c < '0' || c > '9') return std::nullopt;
      len = len * 10 + static_cast<uint64_t>(c - '0');
    }
    // The lower bound also keeps `len - space - 2` from wrapping below zero; for a length of 11
    // with two digits it gives 7, the size of "path=ab".
    if (len <= space + 1 || len > body.size() || body[len - 1] != '\n') return std::nullopt;
    std::string_view record = body.substr(space + 1, len - space - 2);
    size_t eq = record.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
    if (key == "path") out.path = std::string(value);
    if (key == "linkpath") out.link_path = std::string(value);
    if (key == "size") {
      uint64_t n = 0;
      // Nineteen digits always fit in 64 bits; twenty might not.
      if (value.empty() || value.size() > 19) return std::nullopt;
      for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      out.size = n;
    }
    body.remove_prefix(len);
  }
  return out;
}

// Returns nothing on success and the error text otherwise. Success needs an end block; a stream
// that just stops counts as cut off.
std::optional<std::string> unpack_tar(std::istream& in, const fs::path& dest,
                                      const UnpackLimits& limits) {
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return "cannot create " + dest.string() + ": " + ec.message();
  std::array<char, kBlock> block;
  std::vector<char> buf(256 * 1024);
  std::optional<std::string> long_name, long_link;
  PaxRecords pax;
  uint64_t entries = 0, total = 0;

  // Reads the padding along with the body to reach the next header, then trims it off.
  auto read_record = [&](uint64_t size) -> std::optional<std::string> {
    if (size > kMaxRecordBytes) return std::nullopt;
    std::string body(static_cast<size_t>(padded(size)), '\0');
    if (!read_exact(in, body.data(), body.size())) return std::nullopt;
    body.resize(static_cast<size_t>(size));
    return body;
  };

  while (true) {
    if (!read_exact(in, block.data(), kBlock)) return std::string("the package is cut off");
    auto parsed = parse_tar_header(std::string_view(block.data(), kBlock));
    if (std::holds_alternative<EndOfArchive>(parsed)) return std::nullopt;
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    TarHeader h = std::get<TarHeader>(parsed);
    // Extension records count as entries too, so a long run of them also hits the limit.
    if (++entries > limits.max_entries) return std::string("the package has too many entries");

    using T = TarHeader::Type;
    // These describe the entry that follows, so the loop goes on without clearing them. A global
    // pax record is read past but not applied.
    if (h.type == T::LongName || h.type == T::LongLink || h.type == T::PaxLocal ||
        h.type == T::PaxGlobal) {
      auto body = read_record(h.size);
      if (!body) return std::string("the package has an oversized or cut-off name record");
      if (h.type == T::LongName) long_name = body->substr(0, body->find('\0'));
      if (h.type == T::LongLink) long_link = body->substr(0, body->find('\0'));
      if (h.type == T::PaxLocal) {
        auto records = parse_pax(*body);
        if (!records) return std::string("the package has a malformed pax header");
        pax = *records;
      }
      continue;
    }
    // Names from the extension records replace the header's own.
    std::string name = pax.path ? *pax.path : long_name ? *long_name : h.name;
    std::string link = pax.link_path ? *pax.link_path : long_link ? *long_link : h.link_target;
    // The pax size must drive all reading and skipping below, or the next header would be read
    // from the wrong place.
    uint64_t size = pax.size ? *pax.size : h.size;
    // Cleared before any `continue` below, so one entry's records never carry over to the next.
    long_name.reset();
    long_link.reset();
    pax = {};

    auto clean = clean_entry_path(name);
    if (clean.index() == 1) return std::get<1>(clean);
    const std::string& rel = std::get<0>(clean);
    if (h.type == T::Other)
      return "refused archive entry \"" + name.substr(0, 200) + "\": unsupported entry type";
    // An entry such as "./" names the destination, which already exists, so only its data is
    // skipped.
    if (rel.empty()) {
      if (h.type != T::Folder) return std::string("refused archive entry: a file in place of the folder");
      if (!skip(in, padded(size))) return std::string("the package is cut off");
      continue;
    }
    fs::path target = dest / rel;
    // A later entry replaces an earlier file or link of the same name, never writing through it.
    auto status = fs::symlink_status(target, ec);
    // The status is that of a link itself, so even a dangling link counts as existing, and a
    // folder entry replaces a link to a folder. Only a real folder meeting a folder entry is kept.
    if (fs::exists(status) && !(h.type == T::Folder && fs::is_directory(status))) {
      if (fs::is_directory(status)) return "refused archive entry \"" + rel + "\": replaces a folder";
      fs::remove(target, ec);
    }
    // Archives may list a file before its folder, or leave the folder out.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "cannot create a folder for " + rel + ": " + ec.message();

    if (h.type == T::Folder) {
      fs::create_directories(target, ec);
      if (ec) return "cannot create " + rel + ": " + ec.message();
      if (!skip(in, padded(size))) return std::string("the package is cut off");
      continue;
    }
    if (h.type == T::Link) {
      if (auto refused = check_link_target(link)) return *refused;
      fs::create_symlink(link, target, ec);
      if (ec) return "cannot create " + rel + ": " + ec.message();
      if (!skip(in, padded(size))) return std::string("the package is cut off");
      continue;
    }
    // The declared size is counted before the file is opened, so an entry over the limit writes
    // nothing.
    total += size;
    if (total > limits.max_total_bytes) return std::string("the package unpacks to too much data");
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + rel;
    for (uint64_t left = size; left > 0;) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
      if (!read_exact(in, buf.data(), take)) return std::string("the package is cut off");
      out.write(buf.data(), static_cast<std::streamsize>(take));
      left -= take;
    }
    // Closing flushes the last buffered bytes, so a full disk shows up in the check that follows.
    out.close();
    if (!out) return "cannot write " + rel;
    // Moves past the padding: a 1000-byte file leaves 24 bytes before the next header.
    if (!skip(in, padded(size) - size)) return std::string("the package is cut off");
    // The archive's mode is reduced to 0755 or 0644; its other bits are not carried over. A
    // failure here is ignored.
    fs::permissions(target,
                    h.executable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec
                                 : fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read,
                    ec);
  }
}

}  // namespace tvx::update
