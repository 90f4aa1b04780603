#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tvx {

inline constexpr const char* kDiscordCancelledMessage = "ยกเลิกการเข้าสู่ระบบด้วย Discord";
inline constexpr const char* kDiscordTimeoutMessage =
    "หมดเวลารอการยืนยันจาก Discord — ลองใหม่อีกครั้ง";
inline constexpr const char* kDiscordFailedMessage =
    "เข้าสู่ระบบด้วย Discord ไม่สำเร็จ — ลองใหม่อีกครั้ง";
inline constexpr const char* kListenerFailedPrefix = "เปิดช่องรับผลการเข้าสู่ระบบไม่ได้: ";
inline constexpr const char* kBrowserFailedPrefix = "เปิดเบราว์เซอร์ไม่ได้: ";
inline constexpr const char* kNotFoundResponse =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr size_t kLoopbackRequestLimit = 8192;

// RFC 7636 S256: the verifier is the random bytes in URL-safe Base64 without padding, the
// challenge the same encoding of the verifier's SHA-256.
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce make_pkce(std::string_view random_bytes);

// The ASCII letters, digits and "_" of an error value, in order, at most 32 of them.
std::string clean_error_code(std::string_view error);
// The message for an error value from the callback (the generic one for unknown values).
std::string discord_error_message(std::string_view error);

// The start answer's `url` is a text on the configured Discord site: it begins with the site
// (which must itself be an HTTPS origin) followed by "/".
bool discord_url_ok(const json& url, std::string_view site);

// One request read from the loopback listener.
struct LoopbackRequest {
  bool callback = false;  // the target begins with "/tvx-callback?"
  std::optional<std::string> ticket;
  std::optional<std::string> error;
};
// Nothing when the bytes hold no complete first line (the connection is dropped).
std::optional<LoopbackRequest> parse_loopback_request(std::string_view head);

// The browser's page after the callback, and the whole HTTP answer that carries it.
std::string result_page(bool success, std::string_view message);
std::string callback_response(const LoopbackRequest& request);

// The command's result for a callback that carries no ticket to exchange: the error's failure
// result, or DISCORD_FAILED. Nothing when the ticket is to be exchanged.
std::optional<json> callback_failure(const LoopbackRequest& request);

}  // namespace tvx
