#pragma once
// Runs actions: "key" actions as KEY requests to the launcher (each answer awaited), "mc"
// actions as ServerTap commands with their waits. Everything on the io_context thread; the
// only blocking work (HTTP) runs on the worker pool. A run's actions go one after the other;
// different runs go side by side, at most kMaxActiveRuns at once, and at most kMaxWaitingRuns
// wait behind them (more are dropped with a log line), so a flood of gifts never grows memory.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live-helper/actions/bounded_map.h"
#include "live-helper/actions/matcher.h"
#include "live-helper/actions/preset_rules.h"
#include "live-helper/actions/servertap.h"
#include "live-helper/stdio/key_requests.h"

namespace tvx::live::actions {

namespace bounds {
inline constexpr std::size_t kMaxActiveRuns = 16;
inline constexpr std::size_t kMaxWaitingRuns = 512;
inline constexpr int64_t kRepeatLogQuietMs = 10000;  // the same failure is logged once per 10 s
}  // namespace bounds

class ActionRunner {
 public:
  using SendKeys = std::function<void(const stdio::KeyJob&, std::function<void(stdio::KeyOutcome)>)>;
  // A line for the streamer's log: type info/warn/error/success, Thai text.
  using Log = std::function<void(const std::string& type, const std::string& text)>;
  using Done = std::function<void(std::optional<std::string> error)>;

  ActionRunner(boost::asio::io_context& io, SendKeys keys, ServerTapClient& servertap, Log log);
  ~ActionRunner();

  // The active preset and the ServerTap settings (from `config`).
  void set_rules(std::shared_ptr<const PresetRules> rules) { rules_ = std::move(rules); }
  void set_settings(ServerTapSettings s) { settings_ = std::move(s); }
  const ServerTapSettings& settings() const { return settings_; }
  ServerTapClient& servertap() { return servertap_; }

  // A matcher's run, against the preset it was matched with.
  void run(std::shared_ptr<const PresetRules> rules, Run run);
  // Runs the active preset's actions with these ids, in order, for `username` (wheel items,
  // the coin mission, ...). Unknown ids are skipped.
  void run_ids(const std::vector<std::string>& ids, const std::string& username);
  // One action outside any preset (the page's test buttons); `done` gets the first failure.
  void run_action(Action action, const std::string& username, Done done);

  std::size_t active() const { return active_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Job;
  void admit(std::shared_ptr<Job> job);
  void step(std::shared_ptr<Job> job);
  void finish(const std::shared_ptr<Job>& job);
  void run_key(const Action& a, Done done);
  void run_mc(const Action& a, const std::string& username, Done done);
  void report(const std::string& type, const std::string& text);

  boost::asio::io_context& io_;
  SendKeys keys_;
  ServerTapClient& servertap_;
  Log log_;
  std::shared_ptr<const PresetRules> rules_;
  ServerTapSettings settings_;
  std::size_t active_ = 0;
  std::deque<std::shared_ptr<Job>> waiting_;
  BoundedMap<std::string, int64_t> last_logged_{64};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

inline constexpr const char* kRunsDropped = "Action ค้างคิวมากเกินไป — ข้าม Event นี้";

}  // namespace tvx::live::actions
