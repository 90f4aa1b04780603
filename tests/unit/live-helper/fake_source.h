#pragma once
#include <memory>
#include <string>
#include <vector>

#include "live-helper/app/live_source.h"

namespace tvx::live::test {

// A source the tests drive by hand: it records what the commands asked and lets the test
// push events, status changes and answers through the real sink.
class FakeSource final : public LiveSource {
 public:
  explicit FakeSource(SourceContext ctx) : sink(std::move(ctx.sink)) {}
  bool available() const override { return true; }
  void connect(const std::string& username) override {
    connects.push_back(username);
    sink.on_status({"connecting", username, ""});
  }
  void disconnect() override {
    ++disconnects;
    sink.on_status({"idle", "", ""});
  }
  void probe(const std::string& username, std::function<void(json)> done) override {
    done({{"api", {{"ok", true}, {"why", "none"}, {"error", ""}, {"ms", 12}}},
          {"user", {{"ok", true}, {"why", "none"}, {"live", username == "livenow"}}},
          {"sign", {{"ok", true}}}});
  }
  void test_live(const std::vector<std::string>& targets, std::function<void(json)> done) override {
    done({{"ok", true}, {"via", "sign"}, {"ms", 120}, {"why", "none"}, {"error", ""}, {"tried", targets}});
  }
  void fetch_gifts(std::function<void(json, std::string, std::string)> done) override {
    if (gifts.is_null()) return done(nullptr, "", "offline");
    done(gifts, "TH", "");
  }

  tiktok::Sink sink;
  std::vector<std::string> connects;
  int disconnects = 0;
  json gifts = nullptr;  // what fetch_gifts answers; null = failure
};

// A factory that keeps a pointer to the fake it made.
inline SourceFactory fake_factory(FakeSource** made) {
  return [made](SourceContext ctx) {
    auto source = std::make_unique<FakeSource>(std::move(ctx));
    *made = source.get();
    return source;
  };
}

}  // namespace tvx::live::test
