#include "host/games/release_manifest.h"

#include "host/games/game_rules.h"
#include "host/games/messages.h"
#include "core/json_depth.h"

namespace tvx::games {
namespace {

std::optional<std::string> text_member(const json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}


const json& member(const json& obj, const char* key) { return member_or_null(obj, key); }

}  // namespace

const json& member_or_null(const json& obj, const char* key) {
  // Static because a reference to it is returned. In the other case the reference points into obj,
  // which must outlive it.
  static const json null_value;
  if (!obj.is_object()) return null_value;
  auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}

ordered_json ReleaseInfo::to_json() const {
  ordered_json j;
  j["version"] = version;
  j["notes"] = notes ? ordered_json(*notes) : ordered_json(nullptr);
  j["pub_date"] = pub_date ? ordered_json(*pub_date) : ordered_json(nullptr);
  j["url"] = url;
  j["signature"] = signature;
  return j;
}

std::optional<std::string> check_updater_url(std::string_view updater) {
  if (updater.size() < 8 || updater.substr(0, 8) != "https://") return msg::kUpdaterNotHttps;
  return std::nullopt;
}

std::string with_cache_buster(std::string_view updater, int64_t unix_seconds) {
  std::string out(updater);
  // With time 5, an address that already has a query gets "&t=5" and others "?t=5"; negative times
  // count as 0.
  out += updater.find('?') == std::string_view::npos ? '?' : '&';
  out += "t=" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds);
  return out;
}

std::variant<ReleaseInfo, std::string> parse_release_manifest(std::string_view body,
                                                              const std::vector<std::string>& platforms) {
  json doc = json_depth_ok(body) ? json::parse(body, nullptr, false) : json(json::value_t::discarded);
  if (doc.is_discarded()) return std::string(msg::kBadManifest);
  const json& listed = member(doc, "platforms");
  std::string chosen_name = platforms.empty() ? "" : platforms.front();
  for (const auto& p : platforms)
    if (member(listed, p.c_str()).is_object()) {
      chosen_name = p;
      break;
    }
  const json* chosen = &member(listed, chosen_name.c_str());
  const json& windows = *chosen;
  auto url = text_member(windows, "url");
  if (!url) return std::string(msg::kNoInstaller);
  if (url->rfind("https://", 0) != 0) return std::string(msg::kInstallerNotHttps);
  auto signature = text_member(windows, "signature");
  if (!signature) return std::string(msg::kNoSignature);
  ReleaseInfo info;
  info.version = strip_leading_v(text_member(doc, "version").value_or(""));
  info.notes = text_member(doc, "notes");
  info.pub_date = text_member(doc, "pub_date");
  info.url = *url;
  info.signature = *signature;
  info.platform = chosen_name;
  return info;
}

}  // namespace tvx::games
