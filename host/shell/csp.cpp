/*
 * Builds the Content-Security-Policy value as one string, directive by directive. Each directive
 * call opens a new section, and the src and srcs calls chained to it add sources to that section,
 * so their order matters. Fixed sources, configured hosts and the shell's own origins all pass
 * through the same filter in src.
 */
#include "host/shell/csp.h"

#include "core/config.h"

namespace tvx {
namespace {

class Policy {
 public:
  Policy& directive(const char* name) {
    if (!text_.empty()) text_ += "; ";
    text_ += name;
    return *this;
  }
  // A configured value with a separator in it would smuggle in a directive of its own.
  Policy& src(const std::string& source) {
    // A refused or empty value is left out without an error, so an unset host simply adds no
    // source to its directive.
    if (!source.empty() && source.find_first_of(" \t\r\n;,") == std::string::npos)
      text_ += " " + source;
    return *this;
  }
  Policy& srcs(const std::vector<std::string>& sources) {
    for (const auto& s : sources) src(s);
    return *this;
  }
  std::string str() const { return text_; }

 private:
  std::string text_;
};

// The live helper's control channel, overlays and media, and the Discord sign-in listener.
constexpr const char* kLoopbackHttp = "http://127.0.0.1:*";
// A source with the http scheme does not match WebSocket connections, so these need an entry of
// their own; the "*" allows whatever port the listener got.
constexpr const char* kLoopbackWs = "ws://127.0.0.1:*";

}  // namespace

std::string build_csp(const Config& c, const ShellOrigins& shell) {
  Policy p;
  p.directive("default-src").src("'self'");
  // This directive and form-action do not fall back to default-src, so leaving them out would
  // leave them unrestricted.
  p.directive("base-uri").src("'self'");
  // Inline scripts are not allowed in general, so a script the shell injects is covered by its
  // hash here.
  p.directive("script-src").src("'self'").srcs(shell.script_hashes);
  p.directive("style-src").src("'self'").src("'unsafe-inline'").src(c.font_style_host);
  p.directive("font-src").src("'self'").src("data:").src(c.font_file_host);
  p.directive("connect-src").src("'self'").srcs(shell.ipc).src(c.api_origin).src(kLoopbackHttp)
      .src(kLoopbackWs);
  p.directive("img-src").src("'self'").src("data:").src("blob:").srcs(shell.assets)
      .src(c.api_origin).src(c.discord_cdn).src(kLoopbackHttp).srcs(c.tiktok_image_hosts);
  p.directive("media-src").src("'self'").src("data:").src("blob:").srcs(shell.assets)
      .src(c.api_origin).src(kLoopbackHttp);
  p.directive("frame-src").src("'self'").src(kLoopbackHttp);
  p.directive("object-src").src("'none'");
  p.directive("form-action").src("'none'");
  return p.str();
}

}  // namespace tvx
