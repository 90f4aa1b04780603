#pragma once
// Push frames for the benchmarks, from the devserver stand-in's own encoder in its generator's
// mix (like, chat, join, gift), 20 messages per frame, and the physical floor of decoding them:
// a bare libprotobuf parse that touches nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "devserver/tiktok/script.h"
#include "core/gzip.h"
#include "live-helper/tiktok/proto/webcast.pb.h"

namespace tvx::bench {

inline std::vector<std::string> make_frames(size_t events, bool gzip) {
  using nlohmann::json;
  int64_t next_id = 1, likes = 0;
  tvx::dev::tiktok::ScriptContext ctx{7001, &next_id, &likes, "https://127.0.0.1:1"};
  std::vector<std::string> frames;
  for (size_t done = 0; done < events;) {
    std::vector<json> batch;
    for (int i = 0; i < 20; ++i, ++done) {
      std::string who = "gen_" + std::to_string(done % 500);
      switch (done % 4) {
        case 0: batch.push_back({{"type", "like"}, {"user", who}, {"count", 3}}); break;
        case 1: batch.push_back({{"type", "chat"}, {"user", who}, {"comment", "hello " + std::to_string(done)}}); break;
        case 2: batch.push_back({{"type", "join"}, {"user", who}}); break;
        default: batch.push_back({{"type", "gift"}, {"user", who}, {"giftId", 5655}}); break;
      }
    }
    std::vector<std::string> msgs;
    std::string error;
    tvx::dev::tiktok::build_messages(batch, ctx, &msgs, &error);
    frames.push_back(tvx::dev::tiktok::build_push_frame(msgs, static_cast<uint64_t>(done), gzip, 10000));
  }
  return frames;
}

// The floor: protobuf parsing of everything the decoder reads, nothing else.
inline size_t bare_parse(const std::vector<std::string>& frames, bool gzip) {
  size_t n = 0;
  std::string inflated, err;
  tvx::webcast::PushFrame f;
  tvx::webcast::FetchResult r;
  tvx::webcast::GiftMessage g;
  tvx::webcast::LikeMessage l;
  tvx::webcast::ChatMessage c;
  tvx::webcast::MemberMessage m;
  for (const auto& bytes : frames) {
    f.ParseFromString(bytes);
    if (gzip) {
      tvx::gunzip_capped(f.payload(), 4u << 20, &inflated, &err);
      r.ParseFromString(inflated);
    } else {
      r.ParseFromString(f.payload());
    }
    for (const auto& msg : r.messages()) {
      const std::string& t = msg.method();
      if (t == "WebcastGiftMessage") g.ParseFromString(msg.payload());
      else if (t == "WebcastLikeMessage") l.ParseFromString(msg.payload());
      else if (t == "WebcastChatMessage") c.ParseFromString(msg.payload());
      else m.ParseFromString(msg.payload());
      ++n;
    }
  }
  return n;
}

}  // namespace tvx::bench
