#pragma once
// The cookies TikTok hands out (room lookup, signed fetch) that later requests and the push
// socket's handshake must carry back. Only name=value pairs are kept: attributes are ignored,
// the jar is bounded in count and size, and its values are never logged.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx::live::tiktok {

inline constexpr size_t kMaxCookies = 32;
inline constexpr size_t kMaxCookieName = 64;
inline constexpr size_t kMaxCookieValue = 1024;
inline constexpr size_t kMaxCookieHeader = 4096;

// The name and value of one Set-Cookie header value; false when it is not a usable pair
// (empty or oversized name, characters a Cookie header cannot carry).
bool parse_set_cookie(std::string_view header, std::string* name, std::string* value);

// Thread-safe: filled from worker threads (HTTP), read on the io thread (push handshake).
class CookieJar {
 public:
  // Takes the Set-Cookie values of one answer. A known name is replaced in place; an empty
  // value (or Max-Age=0) removes it; a new name beyond the caps is dropped.
  void absorb(const std::vector<std::string>& set_cookies);
  // "a=1; b=2", or empty when the jar is empty.
  std::string header() const;
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> cookies_;
};

}  // namespace tvx::live::tiktok
