#include "host/files/downloads.h"

#include <algorithm>
#include <system_error>

#include "host/core/host_context.h"
#include "host/files/file_rules.h"
#include "host/files/messages.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "platform/part_file.h"

namespace tvx::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kMaxNumbered = 10000;

// A missing key and a value that is not a string both give an empty text, which
// accepted_picture_url refuses as a link and download_stem turns into "image".
std::string text_of(const json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One picture: its file under the first free name, or the rejection text.
Outcome save_one(HttpClient& http, const fs::path& folder, const std::string& url, const std::string& name,
                 const std::atomic<bool>* stop) {
  std::string error;
  auto part = platform::PartFile::create(folder, &error);
  if (!part.is_open()) return Outcome::fail(msg::kCannotSave + error);

  std::optional<std::string> write_error;
  HttpRequest request;
  request.url = url;
  request.total_timeout = 120s;
  request.max_body = kMaxPictureBytes;
  request.follow_redirects = false;  // a redirect could leave the gallery storage
  request.body_sink = [&](std::string_view chunk) {
    if (stop && stop->load()) return false;
    write_error = part.write(chunk);
    return !write_error;
  };
  HttpResult result = http.send(request);
  // Tested before result.error: a failed write makes the sink return false, and the disk's own
  // message tells the user more than a broken transfer would.
  if (write_error) return Outcome::fail(msg::kCannotSave + *write_error);
  switch (result.error) {
    case HttpResult::Error::None: break;
    case HttpResult::Error::Connect:
    case HttpResult::Error::Timeout:
    case HttpResult::Error::Tls:
      if (result.status == 0) return Outcome::fail(msg::kDownloadNoAnswer);
      return Outcome::fail(msg::kDownloadBroke);
    case HttpResult::Error::TooLarge: return Outcome::fail(msg::kPictureTooLarge);
    default: return Outcome::fail(msg::kDownloadBroke);
  }
  if (result.status < 200 || result.status > 299)
    return Outcome::fail(msg::kDownloadHttp + std::to_string(result.status) + ")");
  if (auto e = part.finish()) return Outcome::fail(msg::kCannotSave + *e);

  // The longest result, 200 bytes of stem plus " (10000).jpeg", is 213 bytes, within the 255 that
  // common file systems allow for a name.
  const std::string stem = limit_bytes(download_stem(name), kMaxNameBytes);
  const std::string ext = download_extension(url);
  // publish reports a taken name itself, so there is no separate existence test that another
  // program could slip in behind.
  for (int n = 1; n <= kMaxNumbered; ++n) {
    fs::path target = folder / numbered_name(stem, ext, n);
    switch (part.publish(target, &error)) {
      case platform::PartFile::Publish::Done: return Outcome::ok(target.string());
      case platform::PartFile::Publish::Taken: continue;
      case platform::PartFile::Publish::Failed: return Outcome::fail(msg::kCannotSave + error);
    }
  }
  return Outcome::fail(std::string(msg::kCannotSave) + "no free name");
}

}  // namespace

Outcome download_files(HostContext& host, HttpClient& http, const DownloadJob& job,
                       const std::atomic<bool>* stop) {
  if (!job.items.is_array() || job.items.empty() || job.items.size() > kMaxDownloadItems)
    return Outcome::fail(msg::kBadRequest);
  auto downloads = platform::known_folders().downloads;
  if (!downloads) return Outcome::fail(msg::kNoDownloads);
  // clean_name turns slashes into "_" and ".." into "image", so the game name adds exactly one
  // folder below TORVEX.
  fs::path folder = *downloads / "TORVEX" / limit_bytes(clean_name(job.game), kMaxNameBytes);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Outcome::fail(msg::kCannotCreateFolder + ec.message());

  json written = json::array();
  const size_t total = job.items.size();
  for (size_t i = 0; i < total; ++i) {
    const json& item = job.items[i];
    if (!item.is_object()) return Outcome::fail(msg::kBadPictureLink);
    std::string url = text_of(item, "url");
    if (!accepted_picture_url(url, host.config.media_origin)) return Outcome::fail(msg::kBadPictureLink);
    Outcome one = save_one(http, folder, url, text_of(item, "name"), stop);
    if (!one.is_ok()) return one;
    written.push_back(one.value());
    host.events.emit("tvx://dl", json{{"done", i + 1}, {"total", total}});
  }
  return Outcome::ok(written);
}

}  // namespace tvx::files
