// Frames a game sends to the game bridge, and the bridge's Origin check.
#include "live-helper/bridge/bridge_protocol.h"
#include "core/json_depth.h"
#include "live-helper/base/origin_checks.h"

#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live::bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  constexpr std::size_t kDepth = 8;
  auto frame = parse_game_frame(text, kDepth);
  // Text beyond the depth limit must be refused, whatever else it holds. The reverse is not
  // claimed: shallow text may still be no valid frame.
  if (!tvx::json_depth_ok(text, kDepth)) FUZZ_CHECK(!frame);
  if (frame) {
    if (frame->kind == GameFrame::Kind::Hello) {
      FUZZ_CHECK(valid_game_id(frame->game));
      FUZZ_CHECK(!frame->name.empty() && frame->name.size() <= 80);
      welcome_frame(frame->name, 21213);
    } else {
      // Every kind but Hello lands here, and a null id is accepted. The pong is built from that
      // same id.
      FUZZ_CHECK(frame->id.is_null() || frame->id.is_number_integer() || frame->id.is_string());
      pong_frame(frame->id);
    }
  }
  event_frame(text, tvx::json(std::string(text)));  // any bytes serialise (invalid UTF-8 replaced)
  // One way only: the bridge may refuse a loopback origin, but must not allow any other.
  if (bridge_origin_allowed(text)) FUZZ_CHECK(tvx::live::loopback_origin(text));
  return 0;
}
