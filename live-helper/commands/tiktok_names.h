#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tvx::live {

// A TikTok user name as typed: surrounding spaces and leading "@" removed; then 1 to 40
// letters, digits, "_" or "." (TikTok's own alphabet). Nothing when it is not a name.
std::optional<std::string> tiktok_name(std::string_view raw);

}  // namespace tvx::live
