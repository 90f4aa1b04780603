// tvx-live: the live helper. Started by the launcher only: TVX_LIVE_PARENT=1, the live data
// folder as its one argument, "TOKEN|<64 hex>" as the first line on standard input. It prints
// "READY|{...}" once its servers listen and ends when its standard input closes.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/config.h"
#include "platform/child_process_setup.h"
#include "live-helper/app/app.h"
#include "live-helper/app/client_profile.h"
#include "live-helper/stdio/line_io.h"
#include "live-helper/stdio/line_protocol.h"

namespace {

using namespace tvx::live;
// The timeout message further down spells out the 20 seconds, so change both together.
constexpr auto kTokenWait = std::chrono::seconds(20);

int refuse(const std::string& why) {
  std::cerr << "tvx-live: " << why << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* parent = std::getenv("TVX_LIVE_PARENT");
  if (!parent || std::string(parent) != "1") {
    return refuse("this is the TORVEX launcher's live helper; it is started by the launcher "
                  "(TVX_LIVE_PARENT=1) and does not run on its own");
  }
  if (argc != 2 || !*argv[1]) return refuse("usage: tvx-live <live data folder> (the launcher starts it)");
  tvx::platform::prepare_child_process();

  const std::filesystem::path data_dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) std::cerr << "tvx-live: cannot create the data folder " << data_dir << ": " << ec.message() << "\n";

  boost::asio::io_context io;
  stdio::LineWriter out(stdout);
  std::unique_ptr<App> app;
  std::optional<int> exit_code;

  auto finish = [&](int code) {
    if (exit_code) return;
    exit_code = code;
    if (app) app->shutdown();
    io.stop();
  };

  auto on_first_line = [&](const std::string& line) {
    auto token = stdio::parse_token_line(line);
    if (!token) {
      refuse("the first input line must be TOKEN|<64 hex digits>; refusing to serve");
      return finish(2);
    }
    AppOptions options;
    options.data_dir = data_dir;
    options.token = *token;
    // The publisher's client profile kept from an earlier start, beneath the settings.
    options.config_file = config_with_stored_profile(DataFolder(data_dir), tvx::read_config_file());
    options.write_line = [&out](std::string l) { return out.write(std::move(l)); };
    try {
      app = std::make_unique<App>(io, std::move(options));
      app->start();
    } catch (const std::exception& e) {
      std::cerr << "tvx-live: cannot start the control channel: " << e.what() << "\n";
      return finish(1);
    }
    out.write(stdio::ready_line(app->ready_info().dump()));
  };

  bool have_token = false;
  stdio::LineReader in(stdin, stdio::kMaxInputLine,
                       {[&](std::string line) {
                          boost::asio::post(io, [&, line = std::move(line)] {
                            if (exit_code) return;
                            if (!have_token) {
                              have_token = true;
                              return on_first_line(line);
                            }
                            if (app) app->on_input_line(line);
                          });
                        },
                        [] { std::cerr << "tvx-live: an input line was too long and was dropped\n"; },
                        [&] {
                          boost::asio::post(io, [&] {
                            if (!have_token) refuse("standard input closed before the TOKEN line");
                            finish(have_token ? 0 : 2);
                          });
                        }});

  boost::asio::steady_timer token_timer(io, kTokenWait);
  token_timer.async_wait([&](const boost::system::error_code& e) {
    if (e || have_token) return;
    refuse("no TOKEN line within 20 seconds; refusing to serve");
    finish(2);
  });
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& e, int) {
    if (!e) finish(0);
  });

  io.run();
  app.reset();
  out.close();
  return exit_code.value_or(0);
}
