#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live {

// What the helper needs from the stream's source. The TikTok LIVE client is the real one
// (app/sources.cpp); tests put a fake in its place.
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

// The text shown when this build has no TikTok client.
inline constexpr const char* kNoTikTokClient = "โปรแกรมรุ่นนี้ไม่มีระบบเชื่อมต่อ TikTok LIVE";

}  // namespace tvx::live
