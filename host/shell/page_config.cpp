#include "host/shell/page_config.h"

#include "core/config.h"
#include "core/json.h"

namespace tvx {

std::string with_page_config(std::string script, const Config& config) {
  static constexpr std::string_view kPlaceholder = "/*TVX_PAGE_CONFIG*/{}";
  auto at = script.find(kPlaceholder);
  if (at == std::string::npos) return script;
  // dump() escapes quotes and control characters, and the JSON escapes for U+2028/2029 keep
  // the literal valid JavaScript whatever the configured values hold.
  json value = {{"apiOrigin", config.api_origin}, {"discordCdn", config.discord_cdn},
                {"tiktokImageHosts", config.tiktok_image_hosts}};
  std::string literal = value.dump(-1, ' ', true);
  std::string safe;
  for (char ch : literal) {
    if (ch == '<') safe += "\\u003c";  // never closes a <script> element
    else safe += ch;
  }
  script.replace(at, kPlaceholder.size(), safe);
  return script;
}

}  // namespace tvx
