#pragma once
// Where the window shells let a document go: the pages' own origin, the loopback servers the
// pages' policy allows frames from, and the browser's local documents. A dropped file or a stray
// link must not replace the application with another document.
#include <string_view>

namespace tvx {

// `app_origin` without a trailing slash ("tvx-app://app", "https://app.tvx.invalid").
bool navigation_allowed(std::string_view uri, std::string_view app_origin);

}  // namespace tvx
