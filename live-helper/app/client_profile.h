#pragma once
// The client profile: what the publisher's server says the outside services want of a client
// today (the speech version and User-Agent, TikTok's client parameters and User-Agent, the sign
// routes' paths), signed with the publisher's Ed25519 key, so one server change mends every
// installed helper. It overrides the built-in defaults; the launcher config file (the
// settings) keeps the last word. A verified profile is kept in the data folder and applies from
// the next start; a fresh one is fetched in the background at every start.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "live-helper/store/data_folder.h"

namespace tvx::live {

inline constexpr const char* kClientProfileFile = "client-profile.json";

// The document {"profile": "<JSON text>", "signature": "<Base64 of the Ed25519 signature of
// that text>"} checked against `public_key` (Base64 of the raw 32-byte key). The profile as an
// object of the members it may set ({issued, tiktok: {...}, voice: {...}}), unknown members
// dropped; nothing (and `error`) when the signature or the shape is wrong.
std::optional<json> verify_client_profile(std::string_view document, std::string_view public_key,
                                          std::string* error);

// `config_file` with the profile's members beneath it: the file's own members win.
json with_client_profile(const json& config_file, const json& profile);

// Where the profile is fetched and the key it is checked with: "clientProfileUrl" (default: the
// API origin's /api/live/client-profile) and "clientProfileKey" (empty: no profile is used).
struct ClientProfileSource {
  std::string url;
  std::string key;
};
ClientProfileSource client_profile_source(const json& config_file);

// The config the helper runs with: `config_file` over the stored profile when it verifies.
json config_with_stored_profile(const DataFolder& folder, const json& config_file);

// Fetches the profile (blocking; run it on a worker) and stores it when it verifies and is not
// older than the stored one. Nothing on success or when no key is set, else why not.
std::optional<std::string> refresh_client_profile(const DataFolder& folder, const json& config_file);

}  // namespace tvx::live
