// TikTok's push channel: a push frame (plain or gzip) → response → messages → events, the
// signed fetch's body, and the capped inflate behind both.
#include "live-helper/tiktok/webcast_decode.h"

#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live::tiktok;
using tvx::live::EventKind;
using tvx::live::LiveEvent;

namespace {

// Small caps so that short inputs reach them too.
DecodeLimits small_limits() {
  DecodeLimits l;
  l.max_frame = 64 * 1024;
  // Four times the frame limit, so a compressed frame that fits in 64 KiB can still run into the
  // inflate limit.
  l.max_inflated = 256 * 1024;
  l.max_messages = 40;
  l.max_text = 100;
  l.max_name = 40;
  l.max_count = 5000;
  return l;
}

void check_event(const LiveEvent& e, const DecodeLimits& l) {
  FUZZ_CHECK(e.comment.size() <= l.max_text);
  FUZZ_CHECK(e.user.unique_id.size() <= l.max_name && e.user.nickname.size() <= l.max_name);
  // Avatar and icon texts get four times the name limit, 160 bytes with these limits.
  FUZZ_CHECK(e.user.avatar.size() <= l.max_name * 4 && e.gift_icon.size() <= l.max_name * 4);
  FUZZ_CHECK(e.gift_name.size() <= l.max_name);
  FUZZ_CHECK(e.like_count >= 0 && e.like_count <= l.max_count);
  FUZZ_CHECK(e.viewers >= 0 && e.viewers <= l.max_count);
  FUZZ_CHECK(e.diamonds >= 0 && e.diamonds <= l.max_count);
  // The running total has only a lower bound here; max_count applies to the counts of a single
  // event.
  FUZZ_CHECK(e.total_likes >= 0);
  // The repeat count is checked for gifts alone, where it must be at least 1.
  if (e.kind == EventKind::Gift) FUZZ_CHECK(e.repeat_count >= 1 && e.repeat_count <= l.max_count);
  FUZZ_CHECK(e.ts_ms > 0);
}

// A failed decode must not leave events behind, so a caller never sees part of a broken frame; the
// remaining bounds apply to successful results only.
void check(const Decoded& d, const DecodeLimits& l) {
  if (!d.ok()) {
    FUZZ_CHECK(d.events.empty());
    return;
  }
  FUZZ_CHECK(d.events.size() <= l.max_messages);
  FUZZ_CHECK(d.payload_type.size() <= 32);
  FUZZ_CHECK(d.state.route_params.size() <= 64);
  FUZZ_CHECK(d.state.heartbeat_ms >= 0 && d.state.heartbeat_ms <= 600'000);
  for (const auto& e : d.events) check_event(e, l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = tvx::fuzz::as_text(data, size);
  const DecodeLimits l = small_limits();
  // A fixed time instead of the clock keeps runs repeatable, so a saved input behaves the same
  // when replayed.
  constexpr int64_t kNow = 1'760'000'000'000;
  Decoded frame = decode_push_frame(bytes, l, kNow);
  check(frame, l);
  // One byte over the 65,536 limit is enough to require a failure, whatever the content.
  if (bytes.size() > l.max_frame) FUZZ_CHECK(!frame.ok());
  check(decode_fetch_result(bytes, l, kNow), l);

  std::string out, error;
  // Either the output keeps within the cap or the error text says why not; a silent failure stops
  // the run.
  if (gunzip_capped(bytes, l.max_inflated, &out, &error)) {
    FUZZ_CHECK(out.size() <= l.max_inflated);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
