#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "live-helper/base/live_source.h"
#include "live-helper/tiktok/tiktok_client.h"

namespace tvx::live {

struct SourceContext {
  tiktok::Runtime runtime;
  tiktok::Sink sink;
  const json& config_file;  // the TORVEX_CONFIG document ({} when there is none)
};

using SourceFactory = std::function<std::unique_ptr<LiveSource>(SourceContext)>;

// The TikTok LIVE client when this build links it, else a source that reports its absence.
std::unique_ptr<LiveSource> make_tiktok_source(SourceContext context);

}  // namespace tvx::live
