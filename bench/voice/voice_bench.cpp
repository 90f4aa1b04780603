// See bench/voice/run.
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <numeric>

#include "live-helper/media/media_checks.h"
#include "tests/support/devserver_process.h"
#include "tests/unit/live-helper/helper_process.h"
#include "tests/unit/live-helper/ws_client.h"

namespace {
using tvx::json;
using Clock = std::chrono::steady_clock;

// curl's own measure of one download: {seconds, bytes}.
std::pair<double, double> curl_time(const std::string& url, const std::string& ca) {
  // The -w fields are written in the order the fscanf below reads them; the body itself goes to
  // /dev/null.
  std::string cmd = "curl -s -o /dev/null -w '%{time_total} %{size_download} %{http_code} %{time_starttransfer}' ";
  if (!ca.empty()) cmd += "--cacert '" + ca + "' ";
  cmd += "'" + url + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {0, 0};
  double t = 0, bytes = 0;
  int code = 0;
  double first = 0;
  // -1 marks a short or non-200 answer and a failed popen gives 0, so callers accept only times
  // above 0.
  if (std::fscanf(p, "%lf %lf %d %lf", &t, &bytes, &code, &first) != 4 || code != 200) t = -1;
  if (std::getenv("TVX_BENCH_VERBOSE")) std::fprintf(stderr, "curl %s: first byte %.1f ms, total %.1f ms\n", ca.empty() ? "proxied" : "direct", first * 1000, t * 1000);
  pclose(p);
  return {t, bytes};
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count averages the two
// middle values: 1, 2, 3, 4 gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
// Picks a sample by index without interpolating: 20 values at 0.9 give index 18, the second
// largest. The clamp keeps p = 1 on the last one.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}
}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 20;
  tvx::test::DevServer server;
  json cfg = json::parse(tvx::test::read_file(server.config_file()));
  // 64 MiB, set in a copy of the devserver's config that the helper gets through TORVEX_CONFIG, so
  // the copy must be written before the helper starts.
  cfg["voice"]["maxProxyBytes"] = 64u << 20;
  const auto config = server.data_dir() / "bench-config.json";
  tvx::test::write_file(config, cfg.dump());
  tvx::test::TempDir dir("tvx-voice-bench");
  const std::string token(64, 'b');
  tvx::live::test::HelperProcess helper({(dir.path() / "live").string()}, true, {"TORVEX_CONFIG=" + config.string()});
  // The helper is sent the token first, then answers with a READY line whose JSON holds the
  // control port; the same token then signs in on the WebSocket.
  helper.write_line("TOKEN|" + token);
  auto ready = helper.read_line();
  if (!ready || ready->rfind("READY|", 0) != 0) return std::cerr << "no READY\n", 1;
  tvx::live::test::WsClient ws(static_cast<uint16_t>(json::parse(ready->substr(6))["ctrl"].get<int>()));
  auto auth = ws.auth(token);
  if (!auth) return std::cerr << "no auth\n", 1;
  const std::string proxy_base = (*auth)["d"]["proxyBase"];
  const std::string ca = server.ca_file().string();
  const std::string direct = server.origin() + "/audio-files/big.mp3";
  // Encoded because the whole URL travels as the value of u.
  const std::string proxied = proxy_base + "?u=" + tvx::live::media::url_encode(direct);

  curl_time(direct, ca);  // makes the stand-in's audio and warms both paths
  curl_time(proxied, "");
  std::vector<double> t_direct, t_proxy;
  double bytes = 0;
  for (int i = 0; i < runs; ++i) {
    // Both paths alternate within each run, so drift in machine load hits both. Unequal byte
    // counts abort, since the ratio only means something for the same download.
    auto d = curl_time(direct, ca);
    auto p = curl_time(proxied, "");
    if (d.first <= 0 || p.first <= 0 || d.second != p.second) return std::cerr << "download failed\n", 1;
    bytes = d.second;
    t_direct.push_back(d.first * 1000);
    t_proxy.push_back(p.first * 1000);
  }
  const double md = median(t_direct), mp = median(t_proxy);
  std::printf("proxy: %.1f MiB, %d runs alternating\n", bytes / 1048576, runs);
  // Times are in ms here: 10 MiB in 50 ms prints as 200 MiB/s.
  std::printf("| curl direct (HTTPS) | median %.1f ms | %.0f MiB/s |\n", md, bytes / 1048576 / (md / 1000));
  std::printf("| curl via tvx-live proxy | median %.1f ms | %.0f MiB/s |\n", mp, bytes / 1048576 / (mp / 1000));
  std::printf("| ratio proxy / direct | %.2f | goal <= 1.2 |\n", mp / md);

  struct Engine {
    const char* cmd;
    json args;
  } engines[] = {
      {"tts.edge", {{"text", "คุณ ผู้ทดสอบ พูดว่า สวัสดีครับ"}, {"voice", "th-TH-PremwadeeNeural"}}},
      {"tts.google", {{"text", "คุณ ผู้ทดสอบ พูดว่า สวัสดีครับ"}, {"lang", "th"}}},
      {"tts.local", {{"text", "คุณ ผู้ทดสอบ พูดว่า สวัสดีครับ"}, {"lang", "th"}}},
  };
  for (auto& e : engines) {
    // The result is not checked here; only the timed calls below decide on failure.
    ws.call(e.cmd, e.args);  // warm-up
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
      auto t0 = Clock::now();
      auto res = ws.call(e.cmd, e.args);
      auto t1 = Clock::now();
      if (!res || !(*res)["ok"].get<bool>()) return std::cerr << e.cmd << " failed\n", 1;
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("| %s answer with audio | median %.1f ms | p90 %.1f ms | %d calls |\n", e.cmd, median(ms),
                percentile(ms, 0.9), calls);
  }
  return 0;
}
