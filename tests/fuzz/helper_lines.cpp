// Lines on the helper's standard streams: the token line and the launcher's key replies
// (helper side), and the helper's lines as the launcher reads them.
#include "host/live/live_lines.h"
#include "live-helper/stdio/line_protocol.h"

#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  if (auto token = stdio::parse_token_line(text)) FUZZ_CHECK(token->size() == stdio::kTokenLength);
  if (auto reply = stdio::parse_key_reply(text)) {
    FUZZ_CHECK(!reply->id.empty() && reply->id.size() <= 40);
    FUZZ_CHECK(reply->id.find('|') == std::string::npos);
    FUZZ_CHECK(reply->ok || text.rfind("KEYERR|", 0) == 0);
  }
  auto one = stdio::single_line(text);
  FUZZ_CHECK(one.size() == text.size() && one.find_first_of("\r\n") == std::string::npos);
  auto out = outgoing_line(text);
  FUZZ_CHECK(!out.empty() && out.back() == '\n' && out.find_first_of("\r\n") == out.size() - 1);

  auto in = incoming_line(text);
  FUZZ_CHECK(in.empty() || (in.back() != '\n' && in.back() != '\r'));
  // Any JSON is kept as the ready info (not only objects); the members read from it then
  // come out as null.
  auto ready = parse_ready_info(in);
  tvx::json info = tvx::json::object();
  add_ready_members(info, ready);
  FUZZ_CHECK(info.size() == 6);
  if (!ready.is_object())
    for (const auto& member : info) FUZZ_CHECK(member.is_null());
  info.dump();  // incoming_line made the text valid UTF-8, so this must not throw
  return 0;
}
