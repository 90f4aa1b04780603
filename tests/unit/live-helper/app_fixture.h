/*
 * Runs a complete App on its own thread against a fake source and a temporary directory, so tests
 * can talk to it over real sockets. State that belongs to the helper is reached through on_io,
 * which runs a function on that thread and hands back its result. Output lines are the exception
 * and have their own mutex.
 */
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "live-helper/app/app.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/live-helper/fake_source.h"

namespace tvx::live::test {

inline const std::string kToken(64, 'a');

// A whole helper (minus main) with a fake source, its io_context on its own thread.
class RunningApp {
 public:
  explicit RunningApp(control::ControlLimits limits = {}, bridge::BridgeLimits bridge_limits = {},
                      std::function<void(AppOptions&)> tweak = {}) {
    AppOptions options;
    options.overlay_port = 0;
    options.overlay_pages = dir_.path() / "pages";
    options.data_dir = dir_.path() / "live";
    options.token = kToken;
    options.make_source = fake_factory(&source_);
    options.limits = limits;
    options.bridge_limits = bridge_limits;
    options.config_file = json{{"gameBridge", {{"port", 0}}}};  // any free port: suites run side by side
    // Runs after the defaults, so a test can override them, but before write_line is set, which it
    // can't replace.
    if (tweak) tweak(options);
    options.write_line = [this](std::string line) {
      std::lock_guard lock(lines_mutex_);
      lines_.push_back(std::move(line));
      return true;
    };
    app_ = std::make_unique<App>(io_, std::move(options));
    // Start runs before the thread exists, so it can't race with handlers.
    port_ = app_->start();
    thread_ = std::thread([this] { io_.run(); });
  }
  // Shutdown needs a live loop, so it goes first; only then may the loop be stopped and joined.
  ~RunningApp() {
    on_io([this] { app_->shutdown(); });
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // Runs `fn` on the helper's thread and waits for it.
  template <typename Fn>
  auto on_io(Fn fn) -> decltype(fn()) {
    // Calling this from the helper's own thread would deadlock. An exception from fn is rethrown
    // to the caller.
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

  uint16_t port() const { return port_; }
  uint16_t bridge_port() { return on_io([this] { return app_->services().bridge_port.value_or(0); }); }
  App& app() { return *app_; }
  FakeSource& source() { return *source_; }
  std::filesystem::path data_dir() const { return dir_.path() / "live"; }
  std::vector<std::string> output_lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }

 private:
  tvx::test::TempDir dir_{"tvx-live-app"};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  FakeSource* source_ = nullptr;
  std::unique_ptr<App> app_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tvx::live::test
