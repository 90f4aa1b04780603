// Release manifests as the update server sends them.
#include "host/games/release_manifest.h"

#include "tests/fuzz/fuzz_support.h"

// Parses the input as a release manifest and checks either outcome: an https address with a
// version that has no leading "v", or a non-empty error text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = tvx::games::parse_release_manifest(tvx::fuzz::as_text(data, size));
  if (auto* info = std::get_if<tvx::games::ReleaseInfo>(&result)) {
    FUZZ_CHECK(info->url.rfind("https://", 0) == 0);
    FUZZ_CHECK(info->version.empty() || info->version[0] != 'v');
    // Replacing invalid UTF-8 keeps the dump from throwing.
    info->to_json().dump(-1, ' ', false, tvx::ordered_json::error_handler_t::replace);
  } else {
    FUZZ_CHECK(!std::get<std::string>(result).empty());
  }
  return 0;
}
