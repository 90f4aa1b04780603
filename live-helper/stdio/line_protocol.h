#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The lines tvx-live exchanges with the launcher on its standard streams. Pure functions.
namespace tvx::live::stdio {

inline constexpr std::size_t kMaxInputLine = 4096;  // longer stdin lines are dropped whole
inline constexpr std::size_t kTokenLength = 64;

// "TOKEN|" + 64 hex digits → the token; anything else → nothing.
std::optional<std::string> parse_token_line(std::string_view line);

struct KeyReply {
  std::string id;
  bool ok = false;
  std::string reason;  // KEYERR only
};
// "KEYOK|id" or "KEYERR|id|reason" → the reply; anything else → nothing.
std::optional<KeyReply> parse_key_reply(std::string_view line);

// "KEY|id|hold|gap|keys".
std::string key_request_line(std::string_view id, uint64_t hold_ms, uint64_t gap_ms, std::string_view keys);
// "READY|{...}".
std::string ready_line(const std::string& json_text);

// One output line: carriage returns and line feeds inside become spaces.
std::string single_line(std::string_view text);
// Removes trailing CR/LF.
std::string_view trim_line_end(std::string_view line);

}  // namespace tvx::live::stdio
