// The one place where the stream's source is chosen: the TikTok LIVE client when the build
// has it (target tvx_live_tiktok), else a stand-in that reports that it is missing.
#include "live-helper/app/live_source.h"

#if defined(TVX_LIVE_HAS_TIKTOK)
#include "live-helper/tiktok/tiktok_settings.h"
#endif

namespace tvx::live {
namespace {

#if defined(TVX_LIVE_HAS_TIKTOK)

// Forwards each call unchanged to the TikTok client it owns, so callbacks get exactly what the
// client passes them.
class TikTokSource final : public LiveSource {
 public:
  // The client takes the runtime as it stands, settings derived from the config document, and the
  // sink by move. Only the sink member is emptied, so the order in which these arguments are
  // evaluated does not matter.
  explicit TikTokSource(SourceContext ctx)
      : client_(ctx.runtime, tiktok::tiktok_settings_from(ctx.config_file), std::move(ctx.sink)) {}
  bool available() const override { return true; }
  void connect(const std::string& username) override { client_.connect(username); }
  void disconnect() override { client_.disconnect(); }
  void probe(const std::string& username, std::function<void(json)> done) override {
    client_.probe(username, std::move(done));
  }
  void test_live(const std::vector<std::string>& targets, std::function<void(json)> done) override {
    client_.test_live(targets, std::move(done));
  }
  void fetch_gifts(std::function<void(json, std::string, std::string)> done) override {
    client_.fetch_gifts(std::move(done));
  }

 private:
  tiktok::Client client_;
};

#endif

class MissingSource final : public LiveSource {
 public:
  // Only the sink is kept; the runtime and config in the context are not needed here.
  explicit MissingSource(SourceContext ctx) : sink_(std::move(ctx.sink)) {}
  bool available() const override { return false; }
  void connect(const std::string& username) override {
    // Calling an empty std::function throws, so a sink without a status handler is skipped.
    if (sink_.on_status) sink_.on_status({"error", username, kNoTikTokClient});
  }
  void disconnect() override {
    if (sink_.on_status) sink_.on_status({"idle", "", ""});
  }
  // The callback runs before this method returns, so a caller must have its state ready before it
  // calls. The same holds for test_live and fetch_gifts below.
  void probe(const std::string&, std::function<void(json)> done) override {
    done({{"api", {{"ok", false}, {"why", "unavailable"}, {"error", kNoTikTokClient}, {"ms", 0}}},
          {"user", {{"ok", false}, {"why", "unavailable"}, {"live", false}}},
          {"sign", {{"ok", false}}}});
  }
  void test_live(const std::vector<std::string>&, std::function<void(json)> done) override {
    done({{"ok", false}, {"via", nullptr}, {"ms", 0}, {"why", "unavailable"}, {"error", kNoTikTokClient},
          {"tried", json::array()}});
  }
  void fetch_gifts(std::function<void(json, std::string, std::string)> done) override {
    // Null gifts together with an error text make gifts.refresh answer ok=false with this text and
    // leave the catalogue alone.
    done(nullptr, "", kNoTikTokClient);
  }

 private:
  tiktok::Sink sink_;
};

}  // namespace

std::unique_ptr<LiveSource> make_tiktok_source(SourceContext context) {
#if defined(TVX_LIVE_HAS_TIKTOK)
  return std::make_unique<TikTokSource>(std::move(context));
#else
  return std::make_unique<MissingSource>(std::move(context));
#endif
}

}  // namespace tvx::live
