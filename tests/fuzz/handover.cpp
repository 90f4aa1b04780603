// The single-instance handover body a second start sends to the running copy.
#include "platform/single_instance.h"

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto handover = tvx::platform::decode_handover(tvx::fuzz::as_text(data, size));
  if (!handover) return 0;
  FUZZ_CHECK(size <= tvx::platform::kMaxHandoverBytes);
  // What was read is sent on again unchanged: encoding then decoding gives it back.
  auto wire = tvx::platform::encode_handover(*handover);
  FUZZ_CHECK(wire.size() >= 4);
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(wire[i]);
  FUZZ_CHECK(length == wire.size() - 4);
  auto again = tvx::platform::decode_handover(std::string_view(wire).substr(4));
  FUZZ_CHECK(again && again->argv == handover->argv && again->cwd == handover->cwd);
  return 0;
}
