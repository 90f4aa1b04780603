#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

inline constexpr const char* kSessionFileName = "tvx_session.json";
inline constexpr size_t kMaxSessionBytes = 256;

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
};

}  // namespace tvx
