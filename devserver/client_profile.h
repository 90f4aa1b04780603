#pragma once
// The publisher's client profile: what the outside services want of a client today, signed
// with the server's Ed25519 key. GET /api/live/client-profile answers
// {"profile": "<JSON text>", "signature": "<Base64>"}; POST /profile-admin/set (admin key)
// replaces the profile's content (its "issued" time is set by the server).
#include <mutex>
#include <optional>
#include <string>

#include "devserver/minisign.h"
#include "devserver/service.h"

namespace tvx::dev {

inline constexpr const char* kClientProfilePath = "/api/live/client-profile";
inline constexpr const char* kClientProfileAdmin = "/profile-admin/set";

class ClientProfile {
 public:
  ClientProfile(const SigningKey& key, std::string admin_key);
  std::optional<HttpResp> handle(const HttpReq& req);
  // Base64 of the raw public key: the launcher config's "clientProfileKey".
  std::string public_key_base64() const;

 private:
  std::string signed_document(const nlohmann::json& content);

  SigningKey key_;
  std::string admin_key_;
  std::mutex mu_;
  std::string document_;
  int64_t issued_ = 0;
};

}  // namespace tvx::dev
