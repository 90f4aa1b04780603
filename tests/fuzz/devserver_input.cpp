// What the devserver reads from clients: JSON request bodies, the field checks, and the small
// text forms (times, versions, percent and Base64 encodings).
#include <nlohmann/json.hpp>

#include "core/percent_encoding.h"
#include "devserver/rules.h"
#include "devserver/util.h"
#include "tests/fuzz/fuzz_support.h"

namespace rules = tvx::dev::rules;

namespace {

// Plain ASCII ranges rather than isalnum, so a byte of 0x80 or above fails unless extra lists it,
// whatever the locale. An empty s passes, which is why callers test the size themselves.
bool name_chars(std::string_view s, std::string_view extra) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              extra.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Each check runs one way: if a rule accepts s, the stated property must hold, while a refusal
// proves nothing and passes.
void check_fields(std::string_view s) {
  if (rules::username(s)) FUZZ_CHECK(s.size() >= 3 && s.size() <= 24 && name_chars(s, "_."));
  if (rules::email(s)) FUZZ_CHECK(s.size() <= 254 && s.find('@') != std::string_view::npos);
  if (rules::password(s)) FUZZ_CHECK(!s.empty());
  // This rule hands back a text of its own, so the limits are checked on that result and not on s.
  if (auto t = rules::tiktok(s)) FUZZ_CHECK(t->size() >= 2 && t->size() <= 24 && name_chars(*t, "_."));
  if (rules::roblox(s)) FUZZ_CHECK(s.size() >= 3 && s.size() <= 20 && name_chars(s, "_"));
  if (rules::hwid(s)) FUZZ_CHECK(s.size() == 64);
  if (rules::game_id(s)) {
    FUZZ_CHECK(s.size() >= 2 && s.size() <= 64);
    for (char c : s) FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  }
  if (rules::product_name(s)) FUZZ_CHECK(s.find('/') == std::string_view::npos && s != ".." && s != ".");
  rules::exe_name(s);
  if (rules::version(s)) FUZZ_CHECK(!s.empty() && s.size() <= 32);
  if (rules::launch_token(s)) FUZZ_CHECK(!s.empty() && s.size() <= 4096 && name_chars(s, "-_."));
  if (rules::reset_code(s)) FUZZ_CHECK(s.size() == 6);
  if (rules::pkce_text(s)) FUZZ_CHECK(s.size() >= 43 && s.size() <= 128);
  FUZZ_CHECK(rules::utf8_length(s) <= s.size());
  FUZZ_CHECK(rules::trim(s).size() <= s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  // A request body goes through the parser, then its fields through the checks, and an
  // answer built from it is dumped with invalid text replaced.
  auto body = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, text that does not parse comes back as a discarded value instead of
  // throwing. Other JSON roots, such as arrays, are skipped too.
  if (!body.is_discarded() && body.is_object()) {
    for (const auto& [key, value] : body.items()) {
      check_fields(key);
      if (value.is_string()) check_fields(value.get_ref<const std::string&>());
    }
    // The library's default handler throws on invalid UTF-8, and an uncaught exception would end
    // the run.
    body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // The same bytes are now read as NUL-separated fields: "x\0y" gives a = "x" and b = "y". Without
  // a NUL, a is the whole input and b is empty.
  tvx::fuzz::Fields fields(text);
  auto a = fields.next();
  auto b = fields.next();
  check_fields(a);
  rules::pkce_s256(a, b);
  if (auto t = tvx::dev::parse_iso_time(a)) tvx::dev::iso_time(*t);
  int ab = tvx::dev::compare_versions(a, b);
  int ba = tvx::dev::compare_versions(b, a);
  // Swapping the arguments must flip the sign: 1 and -1 pass, 1 and 1 fail. Only signs are
  // compared, not magnitudes.
  FUZZ_CHECK((ab > 0) == (ba < 0) && (ab == 0) == (ba == 0));
  FUZZ_CHECK(tvx::dev::percent_decode(tvx::percent_encode(a)) == a);
  tvx::dev::percent_decode(a);
  // The round trip starts from the decoded bytes, not from a, so a need not be the exact spelling
  // that base64 writes.
  if (auto raw = tvx::dev::unbase64(a)) FUZZ_CHECK(tvx::dev::unbase64(tvx::dev::base64(*raw)) == *raw);
  return 0;
}
