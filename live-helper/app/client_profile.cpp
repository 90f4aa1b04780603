/*
 * Verifies a signed client profile, reduces it to the permitted members and lays it beneath the
 * launcher's config. At start the stored document is read, verified and merged; separately, a
 * worker downloads a newer one and stores it for the next start. Both paths share the same
 * verification, and the file keeps the signed document as received, so it can be checked again on
 * reading. An empty key turns both paths off.
 */
#include "live-helper/app/client_profile.h"

#include <openssl/evp.h>

#include <memory>

#include "core/config.h"
#include "live-helper/media/media_service.h"
#include "net/http_client.h"

namespace tvx::live {
namespace {

// 65536 bytes, applied to the download, the stored file and the document to verify.
constexpr std::size_t kMaxDocument = 64 * 1024;

// The members a profile may set, per section: paths, parameters, versions and agents only —
// never a host, so a profile cannot send the helper anywhere else.
const std::pair<const char*, std::vector<const char*>> kAllowed[] = {
    {"tiktok",
     {"userAgent", "language", "region", "timeZone", "clientParams", "pushParams", "roomLookupPath", "giftListPath",
      "signFetchPath", "signUrlPath", "eulerConnectPath", "eulerSignUrlPath"}},
    {"voice", {"edgeGecVersion", "userAgent"}},
};

bool ed25519_verify(std::string_view key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match. OpenSSL may return 0 or a negative value on failure, so testing for
  // non-zero would accept errors.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// A missing or non-integer "issued" counts as 0, which ranks below any positive one.
int64_t issued_of(const json& profile) {
  auto it = profile.find("issued");
  return it != profile.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

}  // namespace

std::optional<json> verify_client_profile(std::string_view document, std::string_view public_key, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<json> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (document.size() > kMaxDocument) return fail("the profile is too large");
  // Parsing without exceptions: bad JSON gives a discarded value, which fails the is_object test
  // below.
  json doc = json::parse(document, nullptr, false);
  if (!doc.is_object() || !doc.contains("profile") || !doc["profile"].is_string() || !doc.contains("signature") ||
      !doc["signature"].is_string())
    return fail("not a signed profile");
  auto key = media::decode_base64(public_key);
  auto signature = media::decode_base64(doc["signature"].get<std::string>());
  if (!key || key->size() != 32) return fail("the profile key is not an Ed25519 public key");
  // The signature covers the exact bytes of this string once unescaped. Parsing and dumping it
  // again could change spacing or key order and break the check.
  const std::string& text = doc["profile"].get_ref<const std::string&>();
  // The inner text is parsed only after this passes.
  if (!signature || signature->size() != 64 || !ed25519_verify(*key, *signature, text))
    return fail("the profile's signature does not verify");
  json raw = json::parse(text, nullptr, false);
  if (!raw.is_object()) return fail("the signed profile is not an object");
  json out = json::object();
  // Kept at the top level so that issued_of works on the filtered result too.
  out["issued"] = issued_of(raw);
  for (const auto& [section, members] : kAllowed) {
    auto it = raw.find(section);
    if (it == raw.end() || !it->is_object()) continue;
    json kept = json::object();
    // Only strings and objects pass: {"language": "th", "region": 5} keeps just language. A
    // section left with nothing is omitted.
    for (const char* m : members)
      if (auto v = it->find(m); v != it->end() && (v->is_string() || v->is_object())) kept[m] = *v;
    if (!kept.empty()) out[section] = std::move(kept);
  }
  return out;
}

// Merges one level deep. With {language: "en", region: "TH"} in the profile and {language: "th"}
// in the file, the result is language "th", region "TH". A member that is itself an object, such
// as clientParams, is replaced whole by the file's. "issued" is not carried over.
json with_client_profile(const json& config_file, const json& profile) {
  json out = config_file.is_object() ? config_file : json::object();
  for (const auto& [section, members] : kAllowed) {
    auto from = profile.find(section);
    if (from == profile.end() || !from->is_object()) continue;
    json merged = *from;
    if (auto own = out.find(section); own != out.end() && own->is_object())
      for (const auto& [k, v] : own->items()) merged[k] = v;  // the settings keep the last word
    out[section] = std::move(merged);
  }
  return out;
}

ClientProfileSource client_profile_source(const json& config_file) {
  ClientProfileSource s;
  std::string api = Config{}.api_origin;
  if (config_file.is_object()) {
    if (auto it = config_file.find("apiOrigin"); it != config_file.end() && it->is_string()) api = it->get<std::string>();
    if (auto it = config_file.find("clientProfileUrl"); it != config_file.end() && it->is_string()) s.url = it->get<std::string>();
    if (auto it = config_file.find("clientProfileKey"); it != config_file.end() && it->is_string()) s.key = it->get<std::string>();
  }
  // An empty "clientProfileUrl" counts as unset; the default follows "apiOrigin" when that is
  // given.
  if (s.url.empty()) s.url = api + "/api/live/client-profile";
  return s;
}

// With no key, no stored file or a failed check, the config comes back unchanged.
json config_with_stored_profile(const DataFolder& folder, const json& config_file) {
  ClientProfileSource source = client_profile_source(config_file);
  if (source.key.empty()) return config_file;
  auto stored = folder.read(kClientProfileFile, kMaxDocument);
  if (!stored) return config_file;
  // Verified again on each read, because the file may have changed on disk or the key in the
  // config may be another one by now.
  auto profile = verify_client_profile(*stored, source.key, nullptr);
  return profile ? with_client_profile(config_file, *profile) : config_file;
}

std::optional<std::string> refresh_client_profile(const DataFolder& folder, const json& config_file) {
  ClientProfileSource source = client_profile_source(config_file);
  if (source.key.empty()) return std::nullopt;
  if (source.url.rfind("https://", 0) != 0) return "the profile address is not https://";
  Config cfg;
  // find() is fine here: a non-empty key can only have come from a config that is an object.
  if (auto it = config_file.find("caFile"); it != config_file.end() && it->is_string()) cfg.ca_file = it->get<std::string>();
  HttpRequest req;
  req.url = source.url;
  req.total_timeout = std::chrono::milliseconds(15000);
  req.max_body = kMaxDocument;
  HttpResult r = HttpClient::shared(cfg).send(req);
  if (!r.ok()) return "no answer (" + r.error_text + ")";
  if (r.status != 200) return "HTTP " + std::to_string(r.status);
  std::string error;
  auto fresh = verify_client_profile(r.body, source.key, &error);
  if (!fresh) return error;
  // Refuses a step back: stored 200 against fresh 100 is an error, while an equal value is written
  // again. A stored file that no longer verifies does not block the new one.
  if (auto stored = folder.read(kClientProfileFile, kMaxDocument))
    if (auto old = verify_client_profile(*stored, source.key, nullptr); old && issued_of(*old) > issued_of(*fresh))
      return "the server's profile is older than the one kept";
  // Writes the received body, not the filtered profile, whose text the signature would not match.
  if (auto write_error = folder.write(kClientProfileFile, r.body)) return *write_error;
  return std::nullopt;
}

}  // namespace tvx::live
