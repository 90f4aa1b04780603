#pragma once
#include <atomic>
#include <filesystem>
#include <functional>

#include "core/outcome.h"

namespace tvx {
struct HostContext;
class HttpClient;
}  // namespace tvx

namespace tvx::files {

struct DownloadJob {
  std::string game;
  json items;  // [{url, name}]
};

// Saves gallery pictures one after the other into <Downloads>/TORVEX/<game>, each streamed
// into a part file and given its free name only when complete; emits `tvx://dl` after each.
// `stop` (may be null) cancels between chunks, leaving no partial file behind.
Outcome download_files(HostContext& host, HttpClient& http, const DownloadJob& job,
                       const std::atomic<bool>* stop = nullptr);

// A picture is never larger than this (it is streamed to disk, so this only bounds disk use).
inline constexpr uint64_t kMaxPictureBytes = 256ull * 1024 * 1024;

}  // namespace tvx::files
