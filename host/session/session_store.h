#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace tvx {

inline constexpr const char* kSessionFileName = "tvx_session.json";
inline constexpr size_t kMaxSessionBytes = 256;
inline constexpr size_t kMaxSessionFileBytes = 4096;

// SHA-256 (lower-case hex) of "<key>|<token>|<machine id>".
std::string session_signature(std::string_view key, std::string_view token,
                              std::string_view machine_id);

// {"session":..,"sig":..}: compact, members in that order.
std::string encode_session_file(std::string_view token, std::string_view sig);

struct SessionFile {
  std::string session;
  std::string sig;
};
// Nothing unless the text is a JSON object with text members `session` and `sig`.
std::optional<SessionFile> parse_session_file(std::string_view text);

// The signed session file. Every failure is silent: a file that is unreadable, malformed or
// signed for another machine or user simply means that nobody is signed in.
class SessionStore {
 public:
  // `folder` empty = the application data folder is unknown (nothing is ever stored).
  SessionStore(std::filesystem::path folder, std::string key,
               std::function<std::string()> machine_id)
      : folder_(std::move(folder)), key_(std::move(key)), machine_id_(std::move(machine_id)) {}

  // The token; a file whose signature does not match is deleted.
  std::optional<std::string> load() const;
  void save(std::string_view token) const;
  void clear() const;
  std::filesystem::path file() const;

 private:
  std::filesystem::path folder_;
  std::string key_;
  std::function<std::string()> machine_id_;
  // The stamp of the last file that verified and its token: a call that finds the very same
  // file (one stat) skips reading, parsing and the signature check. The file is still looked
  // at on every call, so it stays the only source of truth.
  mutable std::mutex cache_mutex_;
  mutable std::optional<platform::FileStamp> verified_stamp_;
  mutable std::string verified_token_;
};

}  // namespace tvx
