#pragma once
// The parameters TikTok's web client sends, in one table: every request to TikTok (room lookup,
// gift catalogue) carries the browser's set, the push socket's address that set plus its own.
// Settings may replace any value or drop a parameter (an empty value).
#include <map>
#include <string>

#include "live-helper/tiktok/tiktok_settings.h"

namespace tvx::live::tiktok {

using Params = std::map<std::string, std::string>;

// "Mozilla/5.0 (Windows NT 10.0; ...) ..." → "5.0 (Windows NT 10.0; ...) ..." as the browser reports it.
std::string browser_version_of(const std::string& user_agent);

// The browser's parameters for `s` (user agent, language, time zone, overrides).
Params web_client_params(const TikTokSettings& s);
// The push socket's: the browser's set with the push channel's own parameters.
Params push_client_params(const TikTokSettings& s);

}  // namespace tvx::live::tiktok
