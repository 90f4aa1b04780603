// The launcher's HTTP client in the Windows build, for the downloads suite: fetches the given
// addresses in turn, ROUNDS times, on the client every command shares (kept-alive connections
// reused, as a manifest and then its installer are), each fetch bounded to 20 s.
//   wine_http_fetch.exe CONFIG ROUNDS URL...   one JSON line per fetch: {url, status, bytes, error}
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/config.h"
#include "core/json.h"
#include "net/http_client.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: wine_http_fetch CONFIG ROUNDS URL...\n";
    return 2;
  }
  tvx::Config config;
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  tvx::apply_config(config, tvx::json::parse(text.str()));
  int rounds = std::stoi(argv[2]);
  bool all_whole = true;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 3; i < argc; ++i) {
      tvx::HttpRequest request;
      request.url = argv[i];
      request.total_timeout = std::chrono::seconds(20);
      request.receive_buffer = 512 * 1024;
      uint64_t bytes = 0;
      request.body_sink = [&](std::string_view chunk) {
        bytes += chunk.size();
        return true;
      };
      tvx::HttpResult result = tvx::HttpClient::shared(config).send(request);
      all_whole = all_whole && result.ok() && result.status == 200;
      std::cout << tvx::json{{"url", request.url}, {"status", result.status}, {"bytes", bytes},
                             {"error", result.error_text}}
                       .dump()
                << std::endl;
    }
  }
  return all_whole ? 0 : 1;
}
