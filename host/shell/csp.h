#pragma once
#include <string>
#include <vector>

namespace tvx {
struct Config;

// The origins the shell itself adds to the pages' policy.
struct ShellOrigins {
  std::vector<std::string> ipc;     // the bridge's scheme/origin (connect-src)
  std::vector<std::string> assets;  // the asset scheme/origin (img-src, media-src)
  std::vector<std::string> script_hashes;  // 'sha256-...' of scripts the shell injects
};

// The Content-Security-Policy header value for every page response, built from the
// configured hosts (API origin, font hosts, Discord CDN, TikTok image CDNs).
std::string build_csp(const Config& config, const ShellOrigins& shell);

}  // namespace tvx
