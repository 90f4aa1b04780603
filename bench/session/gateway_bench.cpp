// Sequential gateway calls to /tvx/me over one kept-alive TLS connection, against a plain
// libcurl loop (one reused handle, same request) measured in the same run, interleaved in
// rounds so that drift of the shared machine hits both alike.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "host/core/events.h"
#include "net/http_client.h"
#include "host/session/gateway.h"
#include "host/session/machine_id.h"
#include "host/session/session_store.h"
#include "tests/support/devserver_process.h"
#include "tests/support/temp_dir.h"

using namespace tvx;
using Clock = std::chrono::steady_clock;

namespace {

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = 10;
  test::DevServer server;
  std::string out;
  if (server.admin({"add-user", "--username", "benchuser", "--password", "Secret#123"}, &out) != 0) {
    std::cerr << out;
    return 1;
  }
  Config config;
  apply_config(config, json::parse(test::read_file(server.config_file())));
  test::TempDir dir("tvx-bench-session");
  EventHub events;
  MachineIdentity identity(config.launcher_secret);
  SessionStore store(dir.path(), config.session_key, [&] { return identity.get(); });
  Gateway gateway(config, store, identity, events);

  json login = gateway.api("/tvx/login", {{"identifier", "benchuser"}, {"password", "Secret#123"}});
  auto token = store.load();
  if (!login.value("success", false) || !token) {
    std::cerr << "sign-in failed: " << login << '\n';
    return 1;
  }

  // The peer: the same POST on one reused libcurl handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  const std::string url = config.api_base() + "/tvx/me";
  const std::string body = json{{"hwid", identity.get()}, {"session", *token}}.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, config.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  long peer_connects = 0;

  auto gateway_call = [&] {
    if (!api_path_ok("/tvx/me")) std::abort();
    // What tvx_api runs after its path check; the answer must come back as the server's text.
    Outcome me = gateway.api_for_page("/tvx/me", json::object());
    if (!me.text() || me.text()->find("\"success\":true") == std::string::npos) {
      std::cerr << "call failed: " << me.value() << '\n';
      std::exit(1);
    }
  };
  auto peer_call = [&] {
    if (curl_easy_perform(curl) != CURLE_OK) {
      std::cerr << "peer call failed\n";
      std::exit(1);
    }
    long n = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &n);
    peer_connects += n;
  };
  for (int i = 0; i < 20; ++i) {  // warm both connections
    gateway_call();
    peer_call();
  }
  const long gateway_warm = gateway.connections_opened();
  peer_connects = 0;

  std::vector<double> g, p;
  const int per_round = std::max(1, calls / rounds);
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < per_round; ++i) {
      auto t0 = Clock::now();
      gateway_call();
      g.push_back(micros(Clock::now() - t0));
    }
    for (int i = 0; i < per_round; ++i) {
      auto t0 = Clock::now();
      peer_call();
      p.push_back(micros(Clock::now() - t0));
    }
  }
  const long handshakes = gateway.connections_opened() - gateway_warm;

  // Where the difference goes: the shared client alone on the same request, and the session
  // load (file read, parse and signature check) that every call makes.
  HttpRequest raw;
  raw.method = "POST";
  raw.url = url;
  raw.headers = {{"Content-Type", "application/json"}};
  raw.body = body;
  std::vector<double> c, l;
  for (int i = 0; i < per_round * rounds; ++i) {
    auto t0 = Clock::now();
    HttpResult res = HttpClient::shared(config).send(raw);
    c.push_back(micros(Clock::now() - t0));
    if (!res.ok()) std::exit(1);
    t0 = Clock::now();
    if (!store.load()) std::exit(1);
    l.push_back(micros(Clock::now() - t0));
  }
  const double gm = percentile(g, 0.5), pm = percentile(p, 0.5);
  std::printf("calls: %zu gateway, %zu plain libcurl (interleaved in %d rounds, after 20 warm-up calls each)\n",
              g.size(), p.size(), rounds);
  std::printf("new TLS connections during the measured calls: gateway %ld (plus %ld in warm-up incl. sign-in), plain %ld\n",
              handshakes, gateway_warm, peer_connects);
  std::printf("gateway  median %.0f us, p90 %.0f us, p99 %.0f us\n", gm, percentile(g, 0.9),
              percentile(g, 0.99));
  std::printf("plain    median %.0f us, p90 %.0f us, p99 %.0f us\n", pm, percentile(p, 0.9),
              percentile(p, 0.99));
  // The same plain request on a new handle per call, connections kept in a share object: the
  // pattern the shared client uses, without its other options.
  std::vector<double> per_call;
  {
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    for (int i = 0; i < per_round * rounds + 20; ++i) {
      auto t0 = Clock::now();
      CURL* h = curl_easy_init();
      curl_easy_setopt(h, CURLOPT_SHARE, share);
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_CAINFO, config.ca_file.c_str());
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
      if (curl_easy_perform(h) != CURLE_OK) std::exit(1);
      curl_easy_cleanup(h);
      if (i >= 20) per_call.push_back(micros(Clock::now() - t0));
    }
    curl_share_cleanup(share);
  }
  std::printf("plain, new handle per call over a shared connection cache: median %.0f us\n",
              percentile(per_call, 0.5));
  std::printf("shared client alone median %.0f us; session load median %.1f us\n",
              percentile(c, 0.5), percentile(l, 0.5));
  std::printf("median ratio gateway/plain: %.3f (goal <= 1.15); added median latency %.0f us\n",
              gm / pm, gm - pm);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return 0;
}
