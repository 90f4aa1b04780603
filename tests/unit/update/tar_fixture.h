/*
 * Each call appends a 512-byte header and its padded content to one growing string, and returns
 * the builder so that calls can be chained. Names, link targets and type flags go in unchecked,
 * which lets a test describe entries of its choosing. A `pax` record has to be added just before
 * the entry it applies to.
 */
#pragma once
// Builds tar archives by hand, including the hostile ones a real tar tool refuses to write.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace tvx::test {

struct TarBuilder {
  std::string bytes;

  // One header (ustar, or GNU when `gnu`) followed by the padded content.
  TarBuilder& entry(const std::string& name, char type, const std::string& content = "",
                    const std::string& link = "", unsigned mode = 0644, bool gnu = false) {
    std::string h(512, '\0');
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(h.data() + 100, 8, "%07o", mode);
    std::snprintf(h.data() + 108, 8, "%07o", 0u);
    std::snprintf(h.data() + 116, 8, "%07o", 0u);
    std::snprintf(h.data() + 124, 12, "%011llo", static_cast<unsigned long long>(content.size()));
    std::snprintf(h.data() + 136, 12, "%011o", 0u);
    h[156] = type;
    std::memcpy(h.data() + 157, link.data(), std::min<size_t>(link.size(), 100));
    if (gnu) std::memcpy(h.data() + 257, "ustar  ", 8);
    else std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    // The checksum is defined over the header with its own field read as eight spaces, so this
    // must come after the other fields are filled and before the sum.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    h[155] = ' ';
    bytes += h;
    bytes += content;
    // The outer modulo avoids a needless block: 513 bytes get 511 of padding, 512 get none.
    bytes.append((512 - content.size() % 512) % 512, '\0');
    return *this;
  }
  TarBuilder& file(const std::string& name, const std::string& content, unsigned mode = 0644) {
    return entry(name, '0', content, "", mode);
  }
  TarBuilder& pax(const std::string& key, const std::string& value) {
    std::string record = " " + key + "=" + value + "\n";
    // The length prefix counts its own digits. For " path=ab\n", 9 bytes, the guess starts at 10,
    // but two digits plus 9 make 11, so the loop settles on 11.
    size_t len = record.size() + 1;
    while (std::to_string(len).size() + record.size() != len) ++len;
    return entry("PaxHeader", 'x', std::to_string(len) + record);
  }
  // Two zero blocks mark the end of the archive. They go on a copy, so more entries can still be
  // added afterwards.
  std::string finish() const { return bytes + std::string(1024, '\0'); }
};

}  // namespace tvx::test
