// Events per second through the client's pure decoder (push frame → response → typed
// messages → LiveEvents with limits applied), against the physical floor: a bare loop that
// only parses the same frames with libprotobuf (frame, response, and each message by its
// type) and touches nothing. Frames come from the stand-in's own encoder, in the stand-in
// generator's mix (like, chat, join, gift), 20 messages per frame. The two loops alternate in
// rounds so that drift of the shared machine hits both alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/tiktok/push_frames.h"
#include "live-helper/tiktok/webcast_decode.h"

using Clock = std::chrono::steady_clock;
using tvx::bench::bare_parse;
using tvx::bench::make_frames;

namespace {

size_t decode_all(const std::vector<std::string>& frames) {
  size_t n = 0;
  tvx::live::tiktok::DecodeLimits limits;
  for (const auto& bytes : frames) n += tvx::live::tiktok::decode_push_frame(bytes, limits, 1'700'000'000'000).events.size();
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t events = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 200000;
  const int rounds = 7;
  std::printf("events per run: %zu, 20 per frame, %d alternating rounds; figures are medians\n", events, rounds);
  std::printf("| frames | decoder (events/s) | bare libprotobuf parse (events/s) | ratio |\n|---|---|---|---|\n");
  for (bool gzip : {false, true}) {
    auto frames = make_frames(events, gzip);
    std::vector<double> ours, bare;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      size_t a = decode_all(frames);
      auto t1 = Clock::now();
      size_t b = bare_parse(frames, gzip);
      auto t2 = Clock::now();
      if (a != events || b != events) {
        std::fprintf(stderr, "decoded %zu / parsed %zu of %zu\n", a, b, events);
        return 1;
      }
      ours.push_back(static_cast<double>(a) / std::chrono::duration<double>(t1 - t0).count());
      bare.push_back(static_cast<double>(b) / std::chrono::duration<double>(t2 - t1).count());
    }
    std::printf("| %s | %.0f | %.0f | %.2f |\n", gzip ? "gzip" : "plain", median(ours), median(bare),
                median(ours) / median(bare));
  }
  return 0;
}
