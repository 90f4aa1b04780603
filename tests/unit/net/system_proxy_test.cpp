#include "net/system_proxy.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

struct ProxyCase {
  const char* name;
  const char* proxies;
  const char* bypass;
  std::optional<ProxySetting> want;
};

constexpr const char* kLoopback = "localhost,127.0.0.1,::1";

TEST(WindowsProxyLists, InCurlTerms) {
  const ProxyCase cases[] = {
      {"one proxy for all", "proxy.corp:8080", "", ProxySetting{"proxy.corp:8080", kLoopback}},
      {"https entry first", "http=h1:80;https=h2:443;ftp=h3:21", "", ProxySetting{"h2:443", kLoopback}},
      {"http entry when no https", "ftp=h3:21;http=h1:80", "", ProxySetting{"h1:80", kLoopback}},
      {"only socks: none for HTTP", "socks=s:1080", "", std::nullopt},
      {"empty list", "", "", std::nullopt},
      {"scheme prefix dropped", "http://proxy:3128", "", ProxySetting{"proxy:3128", kLoopback}},
      {"spaces between entries", " http=h1:80 ; https=h2:8443 ", "", ProxySetting{"h2:8443", kLoopback}},
      {"bypass: <local> dropped, wildcard domain kept as a domain", "p:1", "<local>;*.corp.example;intra",
       ProxySetting{"p:1", std::string(kLoopback) + ",.corp.example,intra"}},
      {"bypass: inner wildcards curl cannot take are dropped", "p:1", "10.*;a*b.example;ok.example",
       ProxySetting{"p:1", std::string(kLoopback) + ",ok.example"}},
      {"bypass: option-like text dropped", "p:1", "a,b;c\"d", ProxySetting{"p:1", kLoopback}},
      {"entries apart by a space: the first", "first second:80", "", ProxySetting{"first", kLoopback}},
      {"proxy with a comma", "a,b:80", "", std::nullopt},
      {"proxy that is a wildcard", "*:80", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxy_from_windows_lists(c.proxies, c.bypass), c.want);
  }
}

}  // namespace
}  // namespace tvx
