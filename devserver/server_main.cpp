#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "devserver/app.h"
#include "core/config.h"
#include "devserver/http_server.h"
#include "devserver/client_profile.h"
#include "devserver/service.h"
#include "devserver/servertap/stand_in.h"
#include "devserver/admin_client.h"
#include "devserver/tiktok/stand_in.h"
#include "devserver/speech/stand_in.h"
#include "devserver/tls_setup.h"
#include "devserver/util.h"

namespace tvx::dev {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Rearms itself after each flush, so two timed flushes never overlap and the pause counts from the
// end of the last one. The timer and the service are held by reference and must outlive the
// pending wait.
void schedule_flush(asio::steady_timer& timer, Service& service) {
  timer.expires_after(std::chrono::seconds(2));
  timer.async_wait([&timer, &service](boost::system::error_code ec) {
    // Cancelling the timer lands here with an error code, which ends the chain.
    if (ec) return;
    // An exception leaving the handler would escape from ioc.run(); caught here, a failed flush is
    // tried again in two seconds.
    try {
      service.flush();
    } catch (const std::exception& e) {
      std::cerr << "devserver: flush failed: " << e.what() << "\n";
    }
    schedule_flush(timer, service);
  });
}

}  // namespace

int run_server(const DataFolder& data, Db& db, int port) {
  TlsFiles tls_files;
  std::string error;
  if (!ensure_tls_files(data.dir, &tls_files, &error)) {
    std::cerr << "torvex-devserver: " << error << "\n";
    return 1;
  }
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  tls.use_certificate_chain_file(tls_files.server_cert.string());
  tls.use_private_key_file(tls_files.server_key.string(), asio::ssl::context::pem);

  unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency() * 2));
  asio::io_context ioc(static_cast<int>(threads));
  asio::ip::tcp::acceptor acceptor(ioc);
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  acceptor.open(ep.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen(asio::socket_base::max_listen_connections);
  int actual = acceptor.local_endpoint().port();
  std::string origin = "https://127.0.0.1:" + std::to_string(actual);

  Service service(data.dir, db, data.key, data.launch_key, origin);
  // A fresh key per run for the TikTok stand-in's admin calls, readable by the owner only.
  std::string admin_key = hex(random_bytes(32));
  if (!write_file_atomic(data.dir / admin::kAdminKeyFile, admin_key + "\n", true)) {
    std::cerr << "torvex-devserver: cannot write " << admin::kAdminKeyFile << "\n";
    return 1;
  }
  tiktok::StandIn tiktok_stand_in(ioc, db, origin, admin_key);
  service.set_tiktok(&tiktok_stand_in);
  // ServerTap listens on its own plain-HTTP port; its key is fresh per run, in the config.
  servertap::StandIn servertap_stand_in(ioc, hex(random_bytes(12)), admin_key);
  servertap_stand_in.listen();
  servertap_stand_in.listen_tls();
  speech::StandIn speech_stand_in(data.dir, origin, admin_key);
  service.set_speech(&speech_stand_in);
  ClientProfile client_profile(data.key, admin_key);
  service.set_client_profile(&client_profile);

  nlohmann::ordered_json config = {
      {"apiOrigin", origin},
      {"mediaOrigin", origin},
      // The TikTok stand-in's avatars and gift pictures come from here, where TikTok's come
      // from its picture hosts.
      {"tiktokImageHosts", [&] {
         auto hosts = nlohmann::ordered_json(tvx::Config{}.tiktok_image_hosts);
         hosts.push_back(origin);
         return hosts;
       }()},
      {"discordSite", origin + "/discord"},
      {"updateEndpoint", origin + "/files/TORVEX/updater.json?v={{current_version}}"},
      {"updatePubkey", data.key.public_key_base64()},
      {"caFile", fs::absolute(tls_files.ca_cert).string()},
      {"linkDomains", tvx::Config{}.link_domains},
      {"tiktok", tiktok_stand_in.launcher_settings()},
      {"serverTap", servertap_stand_in.launcher_settings()},
      {"voice", speech_stand_in.launcher_settings()},
      {"clientProfileKey", client_profile.public_key_base64()}};
  fs::path config_file = data.dir / "launcher-config.json";
  if (!write_file_atomic(config_file, config.dump(2) + "\n")) {
    std::cerr << "torvex-devserver: cannot write " << config_file << "\n";
    return 1;
  }
  // The minisign public key as a file too, for `minisign -V -p`.
  write_file_atomic(data.dir / "minisign.pub", data.key.public_key_file());

  start_accepting(acceptor, tls, service);
  asio::steady_timer flush_timer(ioc);
  schedule_flush(flush_timer, service);
  asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    flush_timer.cancel();
    ioc.stop();
  });

  nlohmann::ordered_json ready = {{"event", "ready"},
                          {"port", actual},
                          {"config", config_file.string()},
                          {"data", data.dir.string()}};
  std::cout << ready.dump() << std::endl;
  std::cerr << "devserver: listening on " << origin << " with " << threads << " threads\n";

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : pool) t.join();
  service.flush();
  std::cerr << "devserver: stopped\n";
  return 0;
}

}  // namespace tvx::dev
