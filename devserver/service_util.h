#pragma once
// Helpers shared by the Service's source files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devserver/service.h"

namespace tvx::dev {

// A refusal: becomes {success:false, code, message} with the HTTP status.
struct ApiError {
  unsigned status;
  std::string code;
  std::string message;
};

[[noreturn]] inline void refuse(unsigned status, std::string code, std::string message) {
  throw ApiError{status, std::move(code), std::move(message)};
}

inline constexpr const char* kBadRequest = "ข้อมูลที่ส่งมาไม่ถูกต้อง";

// Typed field access: a wrong type or an over-long text is a BAD_REQUEST.
std::optional<std::string> opt_str(const json& body, const char* key, size_t max_bytes);
std::string req_str(const json& body, const char* key, size_t max_bytes);
HttpResp json_resp(const json& value, unsigned status = 200);
HttpResp fail_resp(unsigned status, const std::string& code, const std::string& message);
std::string query_param(const std::string& query, const std::string& key);

constexpr int64_t kTiktokLockSeconds = 7 * 24 * 3600;
constexpr int64_t kResetTtl = 15 * 60;
constexpr int64_t kResetAttempts = 5;
constexpr int64_t kTicketTtl = 120;
constexpr int64_t kDiscordStateTtl = 600;
constexpr int64_t kLaunchTokenTtl = 300;
constexpr size_t kMaxPendingPasses = 20;
constexpr int64_t kLiveResumeGap = 30 * 60;  // seconds a stream that went off may come back as itself  // per user: passes handed out and not yet used
constexpr uint64_t kAvatarMax = 3 * 1024 * 1024;
constexpr size_t kPresetDataMax = 256 * 1024;
constexpr int64_t kPresetsPerAccount = 30;

}  // namespace tvx::dev
