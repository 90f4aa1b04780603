#include "host/shell/csp.h"

#include <gtest/gtest.h>

#include "core/config.h"

namespace tvx {
namespace {

TEST(Csp, DirectivesInOrderFromTheConfiguredHosts) {
  Config c;
  c.api_origin = "https://127.0.0.1:8443";
  c.font_style_host = "https://fonts.example";
  c.font_file_host = "https://files.fonts.example";
  c.discord_cdn = "https://cdn.discord.example";
  c.tiktok_image_hosts = {"https://*.a.example", "https://*.b.example"};
  // The first list ends up in connect-src, the second in img-src and media-src, and the third in
  // script-src.
  ShellOrigins shell{{"ipc:", "http://ipc.localhost"},
                     {"asset:", "http://asset.localhost"},
                     {"'sha256-abc='"}};
  // The full string is compared, so the order of directives and of the sources within them counts
  // too.
  EXPECT_EQ(build_csp(c, shell),
            "default-src 'self'; "
            "base-uri 'self'; "
            "script-src 'self' 'sha256-abc='; "
            "style-src 'self' 'unsafe-inline' https://fonts.example; "
            "font-src 'self' data: https://files.fonts.example; "
            "connect-src 'self' ipc: http://ipc.localhost https://127.0.0.1:8443 "
            "http://127.0.0.1:* ws://127.0.0.1:*; "
            "img-src 'self' data: blob: asset: http://asset.localhost https://127.0.0.1:8443 "
            "https://cdn.discord.example http://127.0.0.1:* https://*.a.example https://*.b.example; "
            "media-src 'self' data: blob: asset: http://asset.localhost https://127.0.0.1:8443 "
            "http://127.0.0.1:*; "
            "frame-src 'self' http://127.0.0.1:*; "
            "object-src 'none'; "
            "form-action 'none'");
}

TEST(Csp, DefaultHostsAndNoShellOrigins) {
  const std::string csp = build_csp(Config{}, ShellOrigins{});
  // Searching up to the name of the next directive proves that nothing else follows 'self'.
  EXPECT_NE(csp.find("script-src 'self'; style-src"), std::string::npos);
  EXPECT_NE(csp.find("https://*.tiktokcdn.com https://*.tiktokcdn-us.com https://*.tiktokcdn-eu.com "
                     "https://*.ibyteimg.com https://*.muscdn.com; media-src"),
            std::string::npos);
  // The API origin comes right after 'self' because no shell origin stands between them.
  EXPECT_NE(csp.find("connect-src 'self' https://api.torvex.gg http"), std::string::npos);
}

TEST(Csp, AConfiguredValueCannotAddADirective) {
  Config c;
  c.discord_cdn = "https://cdn.example; script-src *";
  const std::string csp = build_csp(c, ShellOrigins{});
  // The whole value is dropped, not just the part from the semicolon on, so its host is missing as
  // well.
  EXPECT_EQ(csp.find("cdn.example"), std::string::npos);
  EXPECT_EQ(csp.find("script-src *"), std::string::npos);
}

}  // namespace
}  // namespace tvx
