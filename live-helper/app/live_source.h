#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "live-helper/tiktok/tiktok_client.h"

namespace tvx::live {

// What the helper needs from the stream's source. The TikTok LIVE client is the real one
// (sources.cpp); tests put a fake in its place.
class LiveSource {
 public:
  virtual ~LiveSource() = default;
  // False when this build has no TikTok client; the commands then say so.
  virtual bool available() const = 0;
  virtual void connect(const std::string& username) = 0;
  virtual void disconnect() = 0;
  virtual void probe(const std::string& username, std::function<void(json)> done) = 0;
  virtual void test_live(const std::vector<std::string>& targets, std::function<void(json)> done) = 0;
  virtual void fetch_gifts(std::function<void(json gifts, std::string region, std::string error)> done) = 0;
};

struct SourceContext {
  tiktok::Runtime runtime;
  tiktok::Sink sink;
  const json& config_file;  // the TORVEX_CONFIG document ({} when there is none)
};

using SourceFactory = std::function<std::unique_ptr<LiveSource>(SourceContext)>;

// The TikTok LIVE client when this build links it, else a source that reports its absence.
std::unique_ptr<LiveSource> make_tiktok_source(SourceContext context);

// The text shown when this build has no TikTok client.
inline constexpr const char* kNoTikTokClient = "โปรแกรมรุ่นนี้ไม่มีระบบเชื่อมต่อ TikTok LIVE";

}  // namespace tvx::live
