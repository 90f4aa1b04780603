#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace tvx::games {

struct ReleaseInfo {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  std::string platform;  // the manifest's platform member the release was taken from

  ordered_json to_json() const;
};

// A member of an object, or null when `obj` is no object or lacks the member: documents from
// outside are walked with this, so a missing level never throws.
const json& member_or_null(const json& obj, const char* key);

// Nothing when the address may be fetched, else the refusal text.
std::optional<std::string> check_updater_url(std::string_view updater);

// The manifest address with the cache-busting time parameter appended.
std::string with_cache_buster(std::string_view updater, int64_t unix_seconds);

// Reads a manifest body, applying the checks in their fixed order: the release, or the text
// the fetch fails with.
// `platforms`: the manifest's platform members this launcher can install, best first (a Linux
// launcher takes a Linux build and otherwise the Windows installer, which runs through Wine).
std::variant<ReleaseInfo, std::string> parse_release_manifest(
    std::string_view body, const std::vector<std::string>& platforms = {"windows-x86_64"});

}  // namespace tvx::games
