// Files the pages hand over (a preset export: a link with a `download` name) are saved into the
// Downloads folder under a cleaned, free name: an earlier file of that name is never overwritten,
// the new one gets " (2)", " (3)", ...
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/files/file_rules.h"
#include "host/shell/gtk_shell_impl.h"
#include "platform/known_folders.h"

namespace tvx::gtk_detail {
namespace {
namespace fs = std::filesystem;

constexpr int kMaxNumbered = 999;
constexpr const char* kReservedPath = "tvx-reserved-path";

// Creates the first free name in the Downloads folder (exclusively, so two downloads at once
// cannot take one name); nothing when there is no such folder or no file can be made there.
std::optional<fs::path> reserve_target(const std::string& suggested, std::string* error) {
  auto downloads = platform::known_folders().downloads;
  if (!downloads) {
    *error = "no Downloads folder";
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(*downloads, ec);
  for (int n = 1; n <= kMaxNumbered; ++n) {
    fs::path target = *downloads / files::page_download_name(suggested, n);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return target;
    }
    if (errno != EEXIST) {
      *error = target.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  *error = "no free name for " + suggested;
  return std::nullopt;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::string error;
  auto target = reserve_target(suggested ? suggested : "", &error);
  if (!target) {
    std::cerr << "torvex: download not saved: " << error << "\n";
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

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  // A failed or cancelled download leaves no empty or partial file behind.
  if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedPath))) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  if (error && !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    std::cerr << "torvex: download failed: " << error->message << "\n";
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void handle_downloads(GtkShell::Impl& s) {
  g_signal_connect(s.context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace tvx::gtk_detail
