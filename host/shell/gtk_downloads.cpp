// Files the pages hand over (a preset export: a link with a `download` name) are saved into the
// Downloads folder under a cleaned, free name: an earlier file of that name is never overwritten,
// the new one gets " (2)", " (3)", ... A download that cannot be saved is told to the pages
// (`tvx://download-failed`), which say why in the user's words.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/core/host_context.h"
#include "host/files/file_rules.h"
#include "host/shell/gtk_shell_impl.h"
#include "platform/known_folders.h"

namespace tvx::gtk_detail {
namespace {
namespace fs = std::filesystem;

constexpr int kMaxNumbered = 999;
constexpr const char* kReservedPath = "tvx-reserved-path";
constexpr const char* kReported = "tvx-reported";

// Why a download was not saved, for the pages: "denied" (the folder may not be written),
// "missing" (no Downloads folder, or it is no folder), "full" (no space left), "write" (the
// browser could not write the file), "failed" (anything else); `detail` is the system's text.
struct Refusal {
  std::string reason;
  std::string detail;
};

std::string reason_of(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "denied";
    case ENOENT:
    case ENOTDIR:
    case EEXIST:  // from making the folder: something else holds its name
      return "missing";
    case ENOSPC:
    case EDQUOT:
      return "full";
    default:
      return "failed";
  }
}

Refusal refusal_of(int err, const fs::path& where) {
  return {reason_of(err), where.string() + ": " + std::strerror(err)};
}

// Creates the first free name in the Downloads folder (exclusively, so two downloads at once
// cannot take one name); nothing when there is no such folder or no file can be made there.
std::optional<fs::path> reserve_target(const fs::path& downloads, const std::string& suggested,
                                       Refusal* refusal) {
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec) {
    *refusal = refusal_of(ec.value(), downloads);
    return std::nullopt;
  }
  for (int n = 1; n <= kMaxNumbered; ++n) {
    fs::path target = downloads / files::page_download_name(suggested, n);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return target;
    }
    if (errno != EEXIST) {
      *refusal = refusal_of(errno, target);
      return std::nullopt;
    }
  }
  *refusal = {"failed", "no free name for " + suggested};
  return std::nullopt;
}

void report(HostContext& host, WebKitDownload* download, const std::string& name,
            const std::optional<fs::path>& folder, const Refusal& refusal) {
  std::cerr << "torvex: download not saved: " << refusal.detail << "\n";
  g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
  host.events.emit("tvx://download-failed",
                   json{{"name", name},
                        {"folder", folder ? json(folder->string()) : json(nullptr)},
                        {"reason", refusal.reason},
                        {"detail", refusal.detail}});
}

// The name the file gets (what the page suggested, cleaned), for the pages' texts.
std::string shown_name(const gchar* suggested) {
  return files::page_download_name(suggested ? suggested : "", 1);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& host = *static_cast<HostContext*>(data);
  auto downloads = platform::known_folders().downloads;
  Refusal refusal{"missing", "no Downloads folder"};
  auto target = downloads ? reserve_target(*downloads, suggested ? suggested : "", &refusal)
                          : std::nullopt;
  if (!target) {
    report(host, download, shown_name(suggested), downloads, refusal);
    webkit_download_cancel(download);
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(download), kReservedPath, g_strdup(target->c_str()), g_free);
  // The name is ours (made empty just now): WebKit writes over that empty file.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  // A failed or cancelled download leaves no empty or partial file behind.
  auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedPath));
  if (path) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  if (g_object_get_data(G_OBJECT(download), kReported) || !error ||
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  bool writing = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION);
  std::optional<fs::path> target = path ? std::optional<fs::path>(path) : std::nullopt;
  report(*static_cast<HostContext*>(data), download,
         target ? target->filename().string() : std::string(),
         target ? std::optional<fs::path>(target->parent_path()) : std::nullopt,
         {writing ? "write" : "failed", error->message});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
}

}  // namespace

void handle_downloads(GtkShell::Impl& s) {
  // The host outlives every window and so every download of one.
  g_signal_connect(s.context, "download-started", G_CALLBACK(on_download_started), &s.host);
}

}  // namespace tvx::gtk_detail
