#include "devserver/client_profile.h"

#include <openssl/crypto.h>
#include <sodium.h>

#include "devserver/service_util.h"
#include "devserver/util.h"

namespace tvx::dev {

ClientProfile::ClientProfile(const SigningKey& key, std::string admin_key) : key_(key), admin_key_(std::move(admin_key)) {
  document_ = signed_document({{"voice", {{"edgeGecVersion", "1-143.0.3650.96"}}}});
}

std::string ClientProfile::public_key_base64() const { return base64(key_.public_key); }

std::string ClientProfile::signed_document(const nlohmann::json& content) {
  nlohmann::json profile = content;
  // Strictly increasing, so a client can tell the newer of two profiles.
  issued_ = std::max(issued_ + 1, now_seconds());
  profile["issued"] = issued_;
  const std::string text = profile.dump();
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(key_.secret.data()));
  return nlohmann::json{{"profile", text}, {"signature", base64(std::string(reinterpret_cast<char*>(sig), sizeof sig))}}
      .dump();
}

std::optional<HttpResp> ClientProfile::handle(const HttpReq& req) {
  if (req.path == kClientProfilePath && req.method == "GET") {
    std::lock_guard lock(mu_);
    HttpResp r;
    r.body = document_;
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
  }
  if (req.path != kClientProfileAdmin) return std::nullopt;
  if (req.admin_header.size() != admin_key_.size() ||
      CRYPTO_memcmp(req.admin_header.data(), admin_key_.data(), admin_key_.size()) != 0)
    return fail_resp(403, "FORBIDDEN", "admin key required");
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (req.method != "POST" || !body.is_object()) return fail_resp(400, "BAD_REQUEST", "POST a JSON object");
  std::lock_guard lock(mu_);
  document_ = signed_document(body);
  return json_resp({{"success", true}, {"issued", issued_}});
}

}  // namespace tvx::dev
